// The seventeen editing rules of file names and tag fields (DUE_1 .. DUE_17, named after the
// check boxes of the editing page). Every rule works on code points: positions and lengths
// count characters. The options are given as values; the page reads them from its controls.
#pragma once

#include <array>
#include <string>
#include <string_view>

// The options of the rules with their defaults. A list option is an item index (-1: no
// selection); a single-character option uses the first character of its text.
struct RBearbeitungsregeln {
    // on[n]: rule DUE_n is switched on (index 0 unused).
    std::array<bool, 18> on{};

    int DUE_1a = 0;                // "erstes", "letztes", "jedes"
    std::string DUE_1b = "_";      // character to replace
    std::string DUE_1c = "-";      // replacement
    bool DUE_1d = true;            // ignore letter case
    std::string DUE_2a, DUE_2b;    // replace text a by b
    bool DUE_2c = true;            // ignore letter case
    std::string DUE_3a = "-";      // unified separator
    std::string DUE_17a, DUE_17b;  // remove the span from a to b
    int DUE_4a = 0;                // "bis", "ab"
    int DUE_6a = 0;                // "erste", "letzte", "jede"
    int DUE_6c = 0;                // "addiere", "subtr."
    int DUE_6b = 1;                // 1 .. 65000
    int DUE_5a = 0;                // "erste", "letzte", "jede"
    int DUE_5b = 2;                // width 1 .. 9
    int DUE_16a = 0;               // "erste", "letzte", "jede"
    int DUE_7a = 0;                // "Nummern", "leere Klammern", "alles"
    int DUE_7b = 0;                // "vorn", "generell"
    std::string DUE_9a = "-";      // put before capitals
    int DUE_10a = 0;               // first word, every word, all upper, all lower
    int DUE_11a = 0;               // "vorn", "hinten"
    std::string DUE_11b;           // text to add
    int DUE_12a = 1;               // position 1 .. 99
    std::string DUE_12b;           // only when this character stands there (empty: any)
    int DUE_13a = 1;               // insert after position 0 .. 99
    std::string DUE_13b;           // text to insert
};

// The order in which the rules run (it differs from their numbering).
inline constexpr std::array<int, 17> kregelfolge = {1, 2, 3,  17, 4,  6,  5,  16, 7,
                                                    8, 9, 10, 11, 12, 13, 14, 15};

// Applies the switched-on rules in their order, then trims (characters up to 32 at both ends).
// False with an empty result when a rule fails.
bool schemaanwenden(const RBearbeitungsregeln &options, std::string_view text, std::string &result);
