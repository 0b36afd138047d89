// In-memory table of UTF-8 text cells addressed by (column, row), with its text file form:
// an optional identifier line, then one line per row in which every cell is followed by the
// end mark U+00A1.
//
// Reads take the data lock shared and writes exclusively, so getcell, findincol and the counts
// are safe while other threads append. Faults never reach the caller: they are shown as
// warnings and the operation returns its neutral result.
#pragma once

#include "platform/resstring.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace dyngrid_unit {
VX_RESOURCESTRING(rssource, "dyngrid_unit.rssource", "Quelle:");
VX_RESOURCESTRING(rsmissingidentifier, "dyngrid_unit.rsmissingidentifier",
                  "int Fehler: checkfileidentifier: identifier muss übergeben werden!");
VX_RESOURCESTRING(rsfilenotfound, "dyngrid_unit.rsfilenotfound", "Datei %s existiert nicht!");
VX_RESOURCESTRING(rsfilenotmatch, "dyngrid_unit.rsfilenotmatch", "Datei ist keine %s Datei!");
VX_RESOURCESTRING(rsminzero, "dyngrid_unit.rsminzero", "Wert unterschreitet 0!");
VX_RESOURCESTRING(rsnorowdata, "dyngrid_unit.rsnorowdata", "Keine Rows vorhanden da Colcount 0!");
VX_RESOURCESTRING(rsrangeerror, "dyngrid_unit.rsrangeerror", "Außerhalb Bereich");
}  // namespace dyngrid_unit

// The cell end mark U+00A1 in UTF-8.
inline constexpr const char *dyngridcellend = "\xC2\xA1";

class TdynGrid {
public:
    explicit TdynGrid(const std::string &name);
    ~TdynGrid();
    TdynGrid(const TdynGrid &) = delete;
    TdynGrid &operator=(const TdynGrid &) = delete;

    void reset();
    int getcolcount() const;
    void setcolcount(int n);
    // 0 while there are no columns.
    int getrowcount() const;
    void setrowcount(int n);
    std::string getcell(int col, int row) const;
    void setcell(int col, int row, const std::string &text);
    // Keeps the columns and leaves exactly one empty row.
    void clearrows();
    // First row whose cell equals the value, ASCII case ignored; -1 when none.
    int findincol(const std::string &value, int col) const;
    bool checkfileidentifier(const std::string &path, const std::string &identifier) const;
    bool loadfromfile(const std::string &path, const std::string &identifier);
    bool savetofile(const std::string &path, const std::string &identifier);

    const std::string &getname() const { return name_; }
    int getstep() const;
    int getallocatedrows() const;
    // Rises with every change of the table; callers that keep an index of their own over the
    // table use it to notice changes made elsewhere.
    uint64_t changestamp() const { return stamp_.load(std::memory_order_acquire); }

    // U+00A1, LF and CR become blanks.
    static std::string cleancelltext(const std::string &text);

private:
    void reset_nl();
    bool setcolcount_nl(int n, std::string &warning);
    bool setrowcount_nl(int n, std::string &warning);
    void setcapacitystep(int n);
    void readfilelines(class TTextFileReader &reader, int64_t expectedrows);
    void bump() { stamp_.fetch_add(1, std::memory_order_acq_rel); }
    std::string source() const;

    mutable std::recursive_mutex filelock_;
    mutable std::shared_mutex datalock_;
    std::string name_;
    std::vector<std::vector<std::string>> cols_;
    int step_ = 10000;
    int allocrows_ = 0;
    int rowcount_ = 0;
    std::atomic<uint64_t> stamp_{0};
};
