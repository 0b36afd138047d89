// File-backed table base: in-memory columns, per-row bookkeeping strings, the file list and the
// table's named lock.
#pragma once

#include "platform/resstring.h"
#include "table/dbdyngriddef_unit.h"
#include "table/synobj_unit.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace dbdyngridbase_unit {
VX_RESOURCESTRING(rssource, "dbdyngridbase_unit.rssource", "Quelle:");
VX_RESOURCESTRING(rsminzero, "dbdyngridbase_unit.rsminzero", "Wert unterschreitet 0!");
VX_RESOURCESTRING(rsrangeerror, "dbdyngridbase_unit.rsrangeerror", "Außerhalb Bereich");
VX_RESOURCESTRING(rsmodeerror, "dbdyngridbase_unit.rsmodeerror", "Nicht möglich in Modus %d");
}  // namespace dbdyngridbase_unit

class TDbDynGridBase {
public:
    explicit TDbDynGridBase(const std::string &name);
    virtual ~TDbDynGridBase();
    TDbDynGridBase(const TDbDynGridBase &) = delete;
    TDbDynGridBase &operator=(const TDbDynGridBase &) = delete;

    int64_t getcolcount() const;
    // 0 while there are no columns.
    int64_t getrowcount() const;
    virtual void setcolcount(int64_t n);
    virtual void setrowcount(int64_t n);
    void setcapacitystep(int64_t rows);
    void resetcapacitystep();
    int64_t getstep() const { return step_; }
    int64_t getallocatedrows() const { return allocrows_; }
    const std::string &getname() const { return name_; }

    static std::string getextension() { return ".db"; }
    static char rowinfseparator() { return '\t'; }
    // n-th part (from 1) of a bookkeeping string, trimmed; empty when there are fewer parts.
    static std::string getrowinfpart(const std::string &text, int n);
    static bool setrowinfpart(std::string &text, int n, const std::string &value);

protected:
    // Stores a cell and keeps the column's look-up index (if built) in step. Lock held.
    void storecell(size_t col, size_t row, std::string value);
    // Drops every look-up index (they are rebuilt on demand).
    void dropindexes() { indexes_.clear(); }
    // The look-up index of a column: ASCII lower-case value -> rows holding it, ascending.
    using ColIndex = std::unordered_map<std::string, std::vector<int64_t>>;
    const ColIndex &columnindex(size_t col);
    void warn(const std::string &text) const;
    std::string source() const;

    mutable TExtCriticalSection lock_;
    int64_t allocrows_ = 0;
    int64_t rowcount_ = 0;
    std::string dir_;
    std::vector<dbnamenrecord> files_;
    uint8_t indexmode_ = 5;
    int64_t mode_ = 0;
    int64_t step_ = 10000;
    dbcoldatatype cols_;
    std::vector<std::string> rowinf_;
    std::vector<std::string> freeslots_;
    int64_t freecount_ = -1;
    std::string name_;

private:
    std::vector<std::unique_ptr<ColIndex>> indexes_;
};
