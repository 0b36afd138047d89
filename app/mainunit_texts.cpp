// Texts of the main window, kept apart from the window so they can be checked without one.
#include "app/mainunit.h"

#include <sys/stat.h>

namespace {
// The separator placed between every part of the texts below, so each composed text uses the same
// two-character line break.
const std::string nr = "\n\r";
}  // namespace

// For the version "1.23" this gives "Vendrolix - v1.23".
std::string MainCaption(const std::string &version) { return "Vendrolix - v" + version; }

std::string DirectoryErrorText(const std::string &read, const std::string &write)
{
    // Two lines of resource text, then the read and the write directory, each after its label and
    // each followed by the separator.
    return rsdirectoryerror1.str() + nr + rsdirectoryerror2.str() + nr + "startpfad_read:" + read +
           nr + "startpfad_write:" + write + nr;
}

std::string UserInfoText(const std::string &userid, int64_t ucount, int64_t days)
{
    // The ID line joins the user ID, "_U" with the count and "_D" with the days, e.g. "x", 3 and
    // 12 give "x_U3_D12".
    return rsuserid1.str() + nr + userid + "_U" + std::to_string(ucount) + "_D" +
           std::to_string(days) + nr + rsuserid2.str() + nr;
}

std::string ConfigDirsText(const std::string &read, const std::string &write)
{
    // Doubled separators leave an empty line between the read directory, the write directory and
    // the closing hint.
    return rsconfigdebug1.str() + nr + read + nr + nr + rsconfigdebug2.str() + nr + write + nr +
           nr + rsconfigdebugh.str() + nr;
}

std::string AppExceptionQuestion(const std::string &message)
{
    // Three separators leave two empty lines between the message and the question.
    return rsappexception1.str() + nr + message + nr + nr + nr + rsappexception2.str();
}

std::string ComposeExceptionReport(const std::string &message, const std::string &lastactions,
                                   const TExceptionContext &ctx)
{
    std::string r = "Exception: " + message + nr + nr + lastactions + nr + nr;
    // Each visible window name is followed by " / ", e.g. "A / B / ".
    for (const auto &name : ctx.visible_forms) r += name + " / ";
    r += nr;
    // The content and control lines end with a separator even when left empty, so the report
    // always keeps the same line layout.
    if (ctx.has_main_form && !ctx.active_content.empty())
        r += "Aktiver Content: " + ctx.active_content;
    r += nr;
    if (!ctx.active_control_name.empty())
        r += "Aktive Control: " + ctx.active_control_name + " [" + ctx.active_control_class + "]";
    r += nr;
    return r;
}

std::string HelpTarget(const std::string &handbuch, const std::string &programdir)
{
    // The first four letters are lowered (ASCII only), so a name beginning with "http" in any case
    // is returned unchanged.
    if (handbuch.size() >= 4) {
        std::string head = handbuch.substr(0, 4);
        for (char &c : head)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (head == "http") return handbuch;
    }
    std::string path = programdir + "/" + handbuch;
    struct stat st {};
    // Only an existing regular file counts, so a missing path or a directory of that name gives an
    // empty target.
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    return {};
}
