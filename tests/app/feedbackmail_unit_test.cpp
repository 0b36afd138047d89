// Mail addresses and the feedback body.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/feedbackmail_unit.h"
#include "platform/messagesink.h"
#include "tests/support/testutil.h"

#include <cstdlib>
#include <string>
#include <vector>

TEST(FeedbackMail, EncodingLeavesOnlyUnreservedCharacters)
{
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"abc XYZ 09", "abc%20XYZ%2009"},
        {"line\r\nnext", "line%0D%0Anext"},
        {"50%", "50%25"},
        {"a&cc=x@y.z", "a%26cc%3Dx%40y.z"},
        {"what?#frag", "what%3F%23frag"},
        {"-._~", "-._~"},
        {"\xc3\xa4", "%C3%A4"},
        {"", ""},
    };
    // Every byte other than a letter, digit or one of -._~ becomes % and two upper-case hex
    // digits. A UTF-8 "ä" therefore gives two escapes, and an empty string stays empty.
    for (const Case &c : cases) EXPECT_EQ(mailurlencode(c.in), c.out) << c.in;
}

TEST(FeedbackMail, AddressCannotGainRecipientsOrLoseItsBody)
{
    // Subject and body are encoded separately, so "&cc=" or "&bcc=" inside them cannot add a
    // recipient, and "#" cannot cut the body off.
    std::string a = buildmailtoaddress("support@vendrolix.example.org", "Exception&cc=x@evil",
                                       "path /m/a?b#c&bcc=y\r\nmore");
    EXPECT_EQ(a,
              "mailto:support@vendrolix.example.org?subject=Exception%26cc%3Dx%40evil"
              "&body=path%20%2Fm%2Fa%3Fb%23c%26bcc%3Dy%0D%0Amore");
    // Exactly one "?" and one "&" remain: the ones of the format.
    EXPECT_EQ(std::count(a.begin(), a.end(), '?'), 1);
    EXPECT_EQ(std::count(a.begin(), a.end(), '&'), 1);
    EXPECT_EQ(a.find('#'), std::string::npos);
}

TEST(FeedbackMail, BodyWithAndWithoutReport)
{
    const std::string head = "<Ihre Nachricht>\r\n\r\n" + std::string(42, '-') +
                             "\r\nBetriebssystem: LINUX\r\nProgrammversion: Vendrolix 7.23\r\n"
                             "User: ABC_U7_D3\r\n";
    // An empty report, or one of only blanks and line breaks, gives just the head. Otherwise the
    // trimmed report follows after a blank line and "Report:". The user line joins the name and
    // the two numbers as "ABC_U7_D3".
    EXPECT_EQ(buildfeedbackbody("Vendrolix", "7.23", "ABC", 7, 3, "", "LINUX"), head);
    EXPECT_EQ(buildfeedbackbody("Vendrolix", "7.23", "ABC", 7, 3, " \r\n ", "LINUX"), head);
    EXPECT_EQ(buildfeedbackbody("Vendrolix", "7.23", "ABC", 7, 3, "  boom \r\n", "LINUX"),
              head + "\r\nReport:\r\nboom");
}

TEST(FeedbackMail, HandlerThatCannotStartIsAFailureWithItsWarning)
{
    // No desktop handler on the search path: the mail cannot be handed on.
    std::vector<std::string> warnings;
    auto prev = vx::set_message_handler([&](vx::MsgKind kind, const std::string &text) {
        if (kind == vx::MsgKind::Warning) warnings.push_back(text);
    });
    // PATH and the handler are restored straight after the call, before any assertion, so a
    // failing check cannot leave the process with an empty PATH.
    const char *oldpath = getenv("PATH");
    const std::string saved = oldpath ? oldpath : "";
    vxtest::TempDir empty;
    setenv("PATH", empty.path().c_str(), 1);
    // With no xdg-open found, sendmailto fails and raises one warning that names the command.
    const bool sent = sendmailto("a@example.org", "s", "b");
    setenv("PATH", saved.c_str(), 1);
    vx::set_message_handler(prev);
    EXPECT_FALSE(sent);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("xdg-open"), std::string::npos) << warnings[0];
}
