// Texts of the main window: the exception report, the user information, the help target.
#include <gtest/gtest.h>

#include "app/mainunit.h"
#include "tests/support/testutil.h"

TEST(MainTexts, ExceptionReportIsComposedInOrder)
{
    TExceptionContext ctx;
    ctx.visible_forms = {"Mainform", "statusframe"};
    ctx.has_main_form = true;
    ctx.active_content = "DI_Verzeichniswahl";
    ctx.active_control_name = "btnfertig";
    ctx.active_control_class = "TBitBtn";
    EXPECT_EQ(ComposeExceptionReport("Access violation", "letzte aktion: x", ctx),
              "Exception: Access violation\n\r\n\rletzte aktion: x\n\r\n\r"
              "Mainform / statusframe / \n\r"
              "Aktiver Content: DI_Verzeichniswahl\n\r"
              "Aktive Control: btnfertig [TBitBtn]\n\r");

    // No page and no active control: the line breaks stay, the lines are left out.
    TExceptionContext none;
    none.has_main_form = true;
    EXPECT_EQ(ComposeExceptionReport("m", "", none), "Exception: m\n\r\n\r\n\r\n\r\n\r\n\r\n\r");
}

TEST(MainTexts, QuestionAndInformationBoxes)
{
    EXPECT_EQ(AppExceptionQuestion("boom"),
              "Es ist folgendes Problem aufgetreten:\n\rboom\n\r\n\r\n\rWollen Sie das Problem "
              "zur allgemeinen Programmverbesserung an die Entwicklung schicken?");
    EXPECT_EQ(UserInfoText("ABC", 7, 3),
              "Ihre UserID lautet:\n\rABC_U7_D3\n\r(diese sollten Sie ggf. bei Anfragen an den "
              "technischen Support angeben)\n\r");
    EXPECT_EQ(MainCaption("7.23"), "Vendrolix - v7.23");
    EXPECT_EQ(DirectoryErrorText("/opt/v", ""),
              "Interner Fehler: Es konnte kein Datenpfad gefunden/erzeugt werden!\n\rSollte dieses "
              "Problem permanent auftreten, wenden Sie sich bitte an den technischen Support!\n\r"
              "startpfad_read:/opt/v\n\rstartpfad_write:\n\r");
}

TEST(MainTexts, HelpTargetIsAWebAddressOrAnExistingManual)
{
    vxtest::TempDir dir;
    EXPECT_EQ(HelpTarget("Vendrolix_Handbuch.pdf", dir.path()), "");
    vxtest::write_file(dir.file("Vendrolix_Handbuch.pdf"), "%PDF");
    EXPECT_EQ(HelpTarget("Vendrolix_Handbuch.pdf", dir.path()),
              dir.path() + "/Vendrolix_Handbuch.pdf");
    EXPECT_EQ(HelpTarget("HTTPS://x.example/h.pdf", dir.path()), "HTTPS://x.example/h.pdf");
}
