// Feedback mail: composes a mail to the support address and hands it to the desktop's mail
// program as a "mailto:" address.
#pragma once

#include <cstdint>
#include <string>

inline const std::string supportmailadresse = "support@vendrolix.example.org";
inline const std::string mailaddressformat = "mailto:%s?subject=%s&body=%s";

// Percent-encodes every byte except the unreserved characters A-Z, a-z, 0-9, "-", ".", "_",
// "~" (two upper-case hexadecimal digits), so that no "&", "?", "#" or "%" inside a subject or
// body can add header fields or cut the text.
std::string mailurlencode(const std::string &text);

// The "mailto:" address: recipient unchanged, subject and body encoded.
std::string buildmailtoaddress(const std::string &recipient, const std::string &subject,
                               const std::string &body);

// The body of a feedback or report mail (lines end with CR LF); osname is the system name.
std::string buildfeedbackbody(const std::string &product, const std::string &version,
                              const std::string &userid, int32_t startcount, int32_t days,
                              const std::string &report, const std::string &osname);

// Opens the mail with the desktop's handler; a failure shows its message in a warning box and
// gives False.
bool sendmailto(const std::string &recipient, const std::string &subject, const std::string &body);

void sendfeedbackmail(const std::string &product, const std::string &version,
                      const std::string &userid, int32_t startcount, int32_t days,
                      const std::string &subject, const std::string &report);
