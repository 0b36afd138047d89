// The wizard pages of the file and tag functions.
#pragma once

// Registers the pages with the wizard, so that the action choice offers their functions.
void RegisterFileFunctionPages();
