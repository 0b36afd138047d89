/*
 * Builds a "mailto:" address from the recipient and the percent-encoded subject and body, then
 * opens it through shellopen. sendfeedbackmail gathers the system name and builds a CR LF body
 * with product, version, user id, start count, days and the trimmed report. A failure to open
 * shows a warning box and returns false.
 */
#include "core/feedbackmail_unit.h"

#include <exception>
#include <stdexcept>

#include "core/debug_unit.h"
#include "core/os_api_unit.h"
#include "core/stringutil_unit.h"
#include "platform/messagesink.h"

// Encodes byte by byte, so "a b&c" becomes "a%20b%26c", and each byte of a UTF-8 sequence such as
// "ä" becomes its own escape, "%C3%A4".
std::string mailurlencode(const std::string &text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string buildmailtoaddress(const std::string &recipient, const std::string &subject,
                               const std::string &body)
{
    return "mailto:" + recipient + "?subject=" + mailurlencode(subject) +
           "&body=" + mailurlencode(body);
}

std::string buildfeedbackbody(const std::string &product, const std::string &version,
                              const std::string &userid, int32_t startcount, int32_t days,
                              const std::string &report, const std::string &osname)
{
    const std::string crlf = "\r\n";
    // The body opens with a placeholder line for the user's text, a blank line and a rule of 42
    // dashes.
    std::string b = "<Ihre Nachricht>" + crlf + crlf + std::string(42, '-') + crlf;
    b += "Betriebssystem: " + osname + crlf;
    b += "Programmversion: " + product + " " + version + crlf;
    // For example, user "abc" with startcount 7 and days 30 gives "User: abc_U7_D30".
    b += "User: " + userid + "_U" + std::to_string(startcount) + "_D" + std::to_string(days) + crlf;
    std::string r = trimctl(report);
    // The report section is left out when the report is empty after trimming.
    if (!r.empty()) b += crlf + "Report:" + crlf + r;
    return b;
}

bool sendmailto(const std::string &recipient, const std::string &subject, const std::string &body)
{
    Debug_Log("E-Mail versenden");
    try {
        // A handler that cannot be started is a failure like any other, not a success.
        std::string error;
        // The runtime_error carries shellopen's error text into the single catch path; "xdg-open"
        // is used when that text is empty.
        if (!shellopen("Open", buildmailtoaddress(recipient, subject, body), "", "", 5, &error))
            throw std::runtime_error(error.empty() ? "xdg-open" : error);
        return true;
    } catch (const std::exception &e) {
        vx::show_warning(e.what());
        return false;
    }
}

void sendfeedbackmail(const std::string &product, const std::string &version,
                      const std::string &userid, int32_t startcount, int32_t days,
                      const std::string &subject, const std::string &report)
{
    int major = 0, minor = 0;
    std::string osname;
    // Only the name is used; if getosversion fails, a fixed text takes its place in the body.
    if (!getosversion(major, minor, osname)) osname = "GetOSVersion() failed";
    sendmailto(supportmailadresse, subject,
               buildfeedbackbody(product, version, userid, startcount, days, report, osname));
}
