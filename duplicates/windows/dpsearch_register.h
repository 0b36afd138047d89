// Makes the search pages of this library known to the wizard (called once by the program's
// main() before any window opens).
#pragma once

void RegisterDpSearchPages();
