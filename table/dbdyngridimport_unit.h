// Conversion of table files of the older revisions A and B (line-based, single-byte text) into
// the revision C ".db" format.
#pragma once

#include "platform/resstring.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dbdyngridimport_unit {
VX_RESOURCESTRING(rsfilenotexists, "dbdyngridimport_unit.rsfilenotexists", "%s existiert nicht!");
VX_RESOURCESTRING(rsrenameerror, "dbdyngridimport_unit.rsrenameerror",
                  "%s konnte nicht umbenannt werden!");
VX_RESOURCESTRING(rsheadercheckerror, "dbdyngridimport_unit.rsheadercheckerror",
                  "Headerprüfung fehlgeschlagen");
VX_RESOURCESTRING(rsconverterror, "dbdyngridimport_unit.rsconverterror",
                  "Datenkonvertierung von %s fehlgeschlagen");
VX_RESOURCESTRING(rsconverterror2, "dbdyngridimport_unit.rsconverterror2",
                  "Die Altdaten konnten nicht konvertiert werden, ein Backup der Daten wird in der "
                  "Datei %s gehalten!");
}  // namespace dbdyngridimport_unit

// Where a conversion shows its progress (0 to 100). The GUI programs install a factory that
// opens the progress window; without one the conversion shows nothing.
class TDbImportProgress {
public:
    virtual ~TDbImportProgress() = default;
    virtual void setposition(int position) = 0;
};
using TDbImportProgressFactory = std::function<std::unique_ptr<TDbImportProgress>()>;

class TDBdyngridimport {
public:
    // Runs DoConvert; a failure shows rsconverterror.
    explicit TDBdyngridimport(const std::string &path);

    static TDbImportProgressFactory setprogressfactory(TDbImportProgressFactory f);
    // Tests the first 16 bytes of a table file; needsconversion for revisions A and B.
    static bool checkheader(const std::string &path, bool &needsconversion);
    bool DoConvert(const std::string &path);
    // n-th part (from 1) of a text split at U+00BF, trimmed.
    static std::string getsubpart(const std::string &text, int n);

    bool succeeded() const { return ok_; }

private:
    struct Header {
        int32_t count = 0;
        char revision = 0;
        int32_t colcount = 0;
        std::vector<bool> flags;
    };
    static Header readheader(const std::string &line);
    // Values of a live record, or an empty list for a deleted one.
    static std::vector<std::string> dsverarbeiten(const std::string &line, int64_t ordinal,
                                                  char revision, int32_t colcount);
    bool ok_ = false;
};
