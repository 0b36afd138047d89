// The title search of the tag editor: the file's fingerprint, made with the decoder of the
// settings file, is compared with the fingerprint store; a double click takes over the tags of
// the chosen file.
#include <gtest/gtest.h>

#include "duplicates/engine/afpdecode_unit.h"
#include "duplicates/engine/afpmemory_unit.h"
#include "tageditor/tageditor_fingerprintdlg_unit.h"
#include "tageditor/tageditor_unit.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_simple_unit.h"
#include "tests/platform/uitest.h"
#include "tests/tags/tags_fixtures.h"

using vxtest::TempDir;
using vxtest::UiTest;

namespace {

// The decoder preset as the settings file stores it ("#" for a double quote).
const std::string kDecoderCmd =
    "#/usr/bin/ffmpeg# -loglevel quiet -i #%i# -f wav -fs 250000000 -y #%o#";

// Makes a 60-second stereo MP3 at 44100 Hz from an ffmpeg lavfi expression, encoded with
// libmp3lame at the given bitrate.
void make_audio(const std::string &path, const std::string &expr, const std::string &kbps)
{
    tagtest::ffmpeg({"-f", "lavfi", "-i", "aevalsrc=exprs=" + expr + ":s=44100:d=60:c=stereo",
                     "-c:a", "libmp3lame", "-b:a", kbps, path});
}

// Builds three MP3s and a fingerprint store that holds all of them, plus a settings file, so each
// test starts with a usable store and decoder preset.
class TitleSearch : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The base fixture may skip, for example without a display; nothing is built then.
        if (IsSkipped()) return;
        if (!vxtest::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
        const std::string a = "0.7*sin(2*PI*(220+110*sin(2*PI*0.05*t))*t)*(0.5+0.45*sin(2*PI*t/7))";
        const std::string b = "0.7*sin(2*PI*660*t)*(0.5+0.45*sin(2*PI*t/3)*sin(2*PI*t/13))";
        own = media.file("own.mp3");
        twin = media.file("twin.mp3");
        other = media.file("other.mp3");
        // "own" and "twin" share signal a at different bitrates, so their fingerprints should
        // match; "other" uses signal b and should not be found.
        make_audio(own, a, "128k");
        make_audio(twin, a, "192k");
        make_audio(other, b, "128k");
        TAdvancedTag t;
        // Only the twin gets tags, so the first test can tell that the double click took them over
        // from the chosen file.
        ASSERT_TRUE(t.readfromfile(twin, 1));
        t.settitle("Gefunden");
        t.setartist("Quelle");
        t.setgroups("Fund");
        ASSERT_TRUE(t.writetofile(twin, nullptr, true)) << t.getlasterror();
        // The editor reads its decoder from this file; the command differs from the one used below
        // only by the -fs limit.
        vxtest::write_file(config.file("Vendrolix.ini"),
                           "[DECODER]\nExtDecoderVerwenden=1\nExtDecoderPipeModus=1\n"
                           "ExtDecoderCMD=" +
                               kDecoderCmd + "\nExtDecoderPipeoutParam=pipe:1\n");
        // The store holds all three files, the searched one too.
        TAFPmemory store;
        // The store lives in the config folder, which becomes rec.afpfolder below, so the editor
        // searches the store filled here.
        ASSERT_TRUE(afpdatamemoryvorbereiten(&store, config.path(), nullptr));
        TAFPDecoder dec;
        dec.FDecodertype = 2;
        dec.SetExtDecoderCMD("\"/usr/bin/ffmpeg\" -loglevel quiet -i \"%i\" -f wav -y \"%o\"");
        dec.SetExtDecoderPipeoutParam("pipe:1");
        // Every file, including the one searched later, is decoded and added; a negative AddEntry
        // result fails the setup.
        for (const std::string &f : {own, twin, other}) {
            RAFP r;
            ASSERT_TRUE(dec.Decode(f, r)) << dec.errortext;
            ASSERT_GE(store.AddEntry(f, r), 0);
        }
        // The folder is given with a trailing slash, the same form databaseusable is called with.
        rec.afpfolder = config.path() + "/";
        rec.settingsfile = config.file("Vendrolix.ini");
    }
    TempDir media, config;
    std::string own, twin, other;
    RTagEditExt rec;
};

}  // namespace

TEST_F(TitleSearch, FindsTheSameTitleAndTakesOverItsTags)
{
    auto *ed = ui::app().create_form<TTageditor>();
    auto &r = ui::Responder::instance();
    r.answer_modal([&](ui::Form &f) {
        auto &e = static_cast<TTageditor &>(f);
        EXPECT_TRUE(e.Erkennen->enabled());
        // Registered inside the editor's modal answer and before the click below, so it answers
        // the fingerprint dialog that the click opens.
        r.answer_modal([&](ui::Form &d) {
            auto &dlg = static_cast<TTageditorFingerprintDlg &>(d);
            // The search fills the list while the dialog is open, so the checks wait for the first
            // entry.
            ASSERT_TRUE(wait_for([&] { return dlg.lbdateien->count() > 0; }, 60000));
            // The searched file itself is in the store but never listed.
            EXPECT_EQ(dlg.lbdateien->items(), std::vector<std::string>{twin});
            EXPECT_EQ(dlg.lblinfo->caption(), "Identische Titel gefunden");
            pump();
            vxtest::screenshot(&dlg, "tageditor_titlesearch");
            dlg.lbdateien->set_item_index(0);
            dlg.lbdateienDblClick(dlg.lbdateien);
        });
        e.Erkennen->click();
        EXPECT_EQ(e.id3v2titel->text(), "Gefunden");
        EXPECT_EQ(e.id3v2artist->text(), "Quelle");
        EXPECT_EQ(e.mp3gruppen->cell(0, 0), "Fund");
        EXPECT_EQ(e.mp3gruppen->cell(1, 0), "[D]");
        // The count after the first search is the base for the second search's expected growth.
        const int loaded = e.fingerprintdlg()->comparercount();
        // A second search compares against the store as loaded: one more entry, no reload.
        r.answer_modal([&](ui::Form &d) {
            auto &dlg = static_cast<TTageditorFingerprintDlg &>(d);
            ASSERT_TRUE(wait_for([&] { return dlg.lbdateien->count() > 0; }, 60000));
            dlg.close();
        });
        e.Erkennen->click();
        EXPECT_EQ(e.fingerprintdlg()->comparercount(), loaded + 1);
        EXPECT_EQ(e.id3v2titel->text(), "Gefunden") << "closing without a choice keeps the values";
        e.Abbruch->click();
    });
    // execute blocks while the window is modal; the answers registered above run inside it.
    ed->execute(own, &rec);
    EXPECT_TRUE(exceptions.empty());
}

TEST_F(TitleSearch, APictureGivesNoFingerprint)
{
    auto *ed = ui::app().create_form<TTageditor>();
    std::string png = tagtest::make_png(media, "p.png", 32, 32);
    auto &r = ui::Responder::instance();
    // An empty modal answer, then OK for the error box whose text is checked through the log.
    r.answer_modal([](ui::Form &) {});
    r.answer_message(ui::mrOk);
    RSimpleTags s;
    RAdvancedTags a;
    // A picture cannot be decoded, so execute returns false and shows the decoder message.
    EXPECT_FALSE(ed->fingerprintdlg()->execute(png, rec.afpfolder, rec.settingsfile, s, a));
    ASSERT_FALSE(r.log().empty());
    EXPECT_EQ(r.log().back().text,
              "Datei konnte nicht gelesen werden, bitte prüfen Sie die Decodereinstellungen");
}

TEST_F(TitleSearch, StoreFolderWithoutStoreDisablesTheSearch)
{
    TempDir empty;
    // A folder without a store reports the search as unusable; the fixture's folder reports it as
    // usable.
    EXPECT_FALSE(TTageditorFingerprintDlg::databaseusable(empty.path() + "/"));
    EXPECT_TRUE(TTageditorFingerprintDlg::databaseusable(rec.afpfolder));
    RTitleSearchDecoder d = readtitlesearchdecoder(rec.settingsfile);
    EXPECT_TRUE(d.use);
    EXPECT_TRUE(d.pipemode);
    // Reading the settings turns each "#" of the stored command into a double quote.
    EXPECT_EQ(d.cmd,
              "\"/usr/bin/ffmpeg\" -loglevel quiet -i \"%i\" -f wav -fs 250000000 -y \"%o\"");
    // A missing settings file yields no decoder and an empty command, and reading it does not
    // create the file.
    RTitleSearchDecoder none = readtitlesearchdecoder(empty.file("missing.ini"));
    EXPECT_FALSE(none.use);
    EXPECT_EQ(none.cmd, "");
    EXPECT_FALSE(vxtest::file_exists(empty.file("missing.ini")));
}
