// The settings dialog under Xvfb with the test responder: filling from and storing to the
// settings values, the preset, the working-folder choice, and the decoder test with real
// ffmpeg runs (file and pipe mode) on media files made by the test.
#include <gtest/gtest.h>

#include <gdk/gdk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "app/konfig_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "platform/termination.h"
#include "tests/platform/uitest.h"
#include "tests/support/signalchild.h"
#include "windowkit/verzeichniswahl_simple_unit.h"

namespace {

using ui::MsgDlgType;
using vxtest::screenshot;
using vxtest::UiTest;

// The preset command that the dialog's preset button must fill in exactly. It is also the decoder
// that succeeds in both file and pipe mode in the decoder tests.
const std::string ffmpegpreset =
    "\"/usr/bin/ffmpeg\" -loglevel quiet -i \"%i\" -f wav -fs 250000000 -y \"%o\"";
// ffmpeg writes 32-bit float samples under the extensible format tag 0xFFFE. The decoder test
// therefore reports a format error for this command rather than success.
const std::string ffmpegfloat = "ffmpeg -loglevel quiet -i \"%i\" -c:a pcm_f32le -f wav -y \"%o\"";

// Every value the dialog edits, so that a test can set and compare them all.
struct Settings {
    // These mirror ExtDecoderVerwenden and ExtDecoderPipeModus; texts holds the string settings in
    // the order of refs().
    bool verwenden = false, pipe = false;
    std::vector<std::string> texts;

    // The order here fixes the indices used by the tests: 0 is the decoder command, 2 the
    // temporary folder, 18 ExtEncoderAuswahlBitrate and 22 ExtEncoderAuswahlScale.
    static std::vector<std::string *> refs()
    {
        return {&ExtDecoderCMD,
                &ExtDecoderPipeoutParam,
                &ExtDecoderTempDir,
                &ExtEncoderCMD,
                &ExtEncoderParamFrei,
                &ExtEncoderParamIn,
                &ExtEncoderParamOut,
                &ExtEncoderFormats,
                &ExtEncoderHelp,
                &ExtEncoderParamOffset,
                &ExtEncoderAuswahlOffset,
                &ExtEncoderParamLimit,
                &ExtEncoderAuswahlLimit,
                &ExtEncoderParamSamplingrate,
                &ExtEncoderAuswahlSamplingrate,
                &ExtEncoderParamChannels,
                &ExtEncoderAuswahlChannels,
                &ExtEncoderParamBitrate,
                &ExtEncoderAuswahlBitrate,
                &ExtEncoderParamFramerate,
                &ExtEncoderAuswahlFramerate,
                &ExtEncoderParamScale,
                &ExtEncoderAuswahlScale};
    }
    // Copies the current global values, so a test can restore them or compare against them.
    static Settings current()
    {
        Settings s{ExtDecoderVerwenden, ExtDecoderPipeModus, {}};
        for (std::string *r : refs()) s.texts.push_back(*r);
        return s;
    }
    // Writes the snapshot back into the globals; texts must hold one entry per element of refs().
    void apply() const
    {
        ExtDecoderVerwenden = verwenden;
        ExtDecoderPipeModus = pipe;
        auto r = refs();
        for (size_t i = 0; i < r.size(); ++i) *r[i] = texts[i];
    }
    // The defaulted comparison covers both flags and every text, so a single mismatch fails
    // EXPECT_TRUE.
    bool operator==(const Settings &) const = default;
};

// Distinct values with blanks around them; the temporary folder without a trailing "/".
Settings sample(bool verwenden, bool pipe)
{
    // Each text has two leading blanks and one trailing blank. For example, "  wert0 %i " is 11
    // characters, and the trimmed value is substr(2, 8) = "wert0 %i".
    Settings s{verwenden, pipe, {}};
    for (size_t i = 0; i < Settings::refs().size(); ++i)
        s.texts.push_back("  wert" + std::to_string(i) + " %i ");
    // The folder has only one blank on each side. The generic trim in the first test would cut it
    // wrongly, so that test sets index 2 explicitly.
    s.texts[2] = " /data/decodertemp ";
    return s;
}

class KonfigTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // When UiTest skipped the test, no dialog is built and no snapshot is taken.
        if (IsSkipped()) return;
        // The snapshot is taken before any test calls apply(), so TearDown can put the real
        // settings back.
        saved = Settings::current();
        dlg = new TfrmKonfig(ui::app().root());
    }
    void TearDown() override
    {
        // The globals are restored only when a display exists, which is the case in which SetUp
        // took the snapshot.
        if (vxtest::g_have_display) saved.apply();
        UiTest::TearDown();
    }
    // The boxes shown since the log was last cleared.
    static const std::vector<ui::Responder::Record> &boxes()
    {
        // Entry 0 is the "modal" record of the opened dialog, so the first message box shows up at
        // index 1.
        return ui::Responder::instance().log();
    }
    // A one-second tone made by ffmpeg.
    std::string makemedia(const std::string &name)
    {
        // The output format follows the extension of the given name; ffmpeg's lavfi sine source
        // makes one second of a 440 Hz tone.
        std::string path = tmp.file(name);
        auto r = vxtest::run({"ffmpeg", "-loglevel", "quiet", "-f", "lavfi", "-i",
                              "sine=frequency=440:duration=1", "-y", path});
        // This is EXPECT, not ASSERT, so the path is returned even when ffmpeg failed.
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return path;
    }
    // Opens the dialog and runs the decoder test with the given command on the file, in pipe
    // or file mode; the dialog is then left with Abbrechen. Returns the boxes of the test after
    // its opening hint.
    std::vector<ui::Responder::Record> testindialog(const std::string &cmd, bool pipe,
                                                    const std::string &file, int resultboxes)
    {
        auto &r = ui::Responder::instance();
        // Clearing the log here makes the result hold only the boxes of this dialog run.
        r.clear();
        r.enable(true);
        r.answer_modal([&](ui::Form &) {
            dlg->edtExtDecoderCmd->set_caption(cmd);
            dlg->edtExtDecoderPipeParam->set_caption("pipe:1");
            (pipe ? dlg->rgExtDecoderPipeMode : dlg->rgExtDecoderFileMode)->set_checked(true);
            // The answers are queued in the order the test asks for them: first the opening hint,
            // then the file dialog, then each result box.
            r.answer_message(ui::mrOk);
            r.answer_files({file});
            for (int i = 0; i < resultboxes; ++i) r.answer_message(ui::mrOk);
            // The test runs synchronously inside the click, so every queued answer is used up
            // before Abbrechen is clicked.
            dlg->btnTesten->click();
            dlg->btnAbbrechen->click();
        });
        // Abbrechen makes execute() return false.
        EXPECT_FALSE(dlg->execute());
        std::vector<ui::Responder::Record> out;
        for (const auto &b : boxes())
            if (b.kind == "message" && b.text != rstestexternaldecoder.str()) out.push_back(b);
        return out;
    }

    Settings saved;
    TfrmKonfig *dlg = nullptr;
    vxtest::TempDir tmp;
};

// The same dialog object is executed once per case, so each run must refill every control from the
// globals.
TEST_F(KonfigTest, ExecuteFillsFromTheSettingsAndStoresOnlyOnOk)
{
    enum Action { Ok, Abort, CloseWindow };
    struct Case {
        const char *what;
        bool verwenden, pipe;
        Action action;
        // This field marks the case where the command edit is emptied before OK is clicked.
        bool emptycmd;  // the decoder command edit is emptied before OK
        bool stored;
        // This is the number of information boxes that OK raises and that must be answered.
        int infoboxes;
    };
    const Case cases[] = {
        {"OK stores", true, false, Ok, false, true, 0},
        {"pipe mode is shown and kept", true, true, Ok, false, true, 0},
        {"Abbrechen changes nothing", true, false, Abort, false, false, 0},
        {"closing the window changes nothing", false, false, CloseWindow, false, false, 0},
        {"external decoder without command", true, false, Ok, true, false, 1},
        {"no external decoder: an empty command is fine", false, false, Ok, true, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Settings before = sample(c.verwenden, c.pipe);
        // The globals are set before execute(), which copies them into the controls when it opens.
        before.apply();
        auto &r = ui::Responder::instance();
        r.clear();
        r.enable(true);
        r.answer_modal([&](ui::Form &f) {
            EXPECT_EQ(dlg->PageControlKonfiguration->active_page_index(), 0);
            EXPECT_EQ(dlg->PageControlCC->active_page_index(), 0);
            EXPECT_FALSE(dlg->btnVoreinstellung1->visible());
            EXPECT_TRUE(dlg->btnVoreinstellung2->visible());
            EXPECT_EQ(dlg->btnVoreinstellung2->caption(), rsvoreinstellung_linux.str());
            EXPECT_TRUE(dlg->pnlffmpeg->visible());
            EXPECT_EQ(dlg->lblffmpegUrl->caption(), decoderinfoseite);
            EXPECT_FALSE(dlg->rgDefaultDecoder->enabled());
            EXPECT_FALSE(dlg->lblDefaultDecoder->enabled());
            // The pipe option is shown disabled, yet its checked state still follows the stored
            // value, as the checks below show.
            EXPECT_FALSE(dlg->rgExtDecoderPipeMode->enabled());
            EXPECT_TRUE(dlg->rgExtDecoderFileMode->enabled());
            EXPECT_EQ(dlg->rgExtDecoder->checked(), c.verwenden);
            EXPECT_EQ(dlg->rgDefaultDecoder->checked(), !c.verwenden);
            EXPECT_EQ(dlg->rgExtDecoderPipeMode->checked(), c.pipe);
            EXPECT_EQ(dlg->rgExtDecoderFileMode->checked(), !c.pipe);
            // Every edit shows its value trimmed; the folder as it was stored.
            EXPECT_EQ(dlg->edtExtDecoderCmd->caption(), "wert0 %i");
            EXPECT_EQ(dlg->edtextDecoderTempDir->caption(), "/data/decodertemp");
            EXPECT_EQ(dlg->EdtCrosscodingScaleParams->caption(), "wert22 %i");
            // Index 18 is set with blanks around it to show that the dialog trims when it stores,
            // not only when it shows values.
            dlg->EdtCrosscodingBitrateParams->set_caption(" 64k;96k ");
            if (c.emptycmd) dlg->edtExtDecoderCmd->set_caption("  ");
            // Each answer is queued before the click that raises the box.
            for (int i = 0; i < c.infoboxes; ++i) r.answer_message(ui::mrOk);
            if (c.action == Ok) dlg->btnOk->click();
            else if (c.action == Abort) dlg->btnAbbrechen->click();
            else f.close();
        });
        EXPECT_EQ(dlg->execute(), c.stored);
        if (c.infoboxes) {
            // The log holds the modal record plus the one information box.
            ASSERT_EQ(boxes().size(), 2u);
            EXPECT_EQ(boxes()[1].caption, "Information");
            EXPECT_EQ(boxes()[1].text, rsnoextdecoder.str());
        }
        if (!c.stored) {
            // When nothing is stored, the globals keep the untrimmed sample values exactly.
            EXPECT_TRUE(Settings::current() == before);
            continue;
        }
        Settings expect = before;
        // This strips the two leading blanks and the trailing one from every sample text.
        for (std::string &t : expect.texts) t = t.substr(2, t.size() - 3);
        // The stored folder gains a trailing "/" even though the edit showed it without one.
        expect.texts[2] = "/data/decodertemp/";
        expect.texts[18] = "64k;96k";
        // The blank-only command is stored as an empty string.
        if (c.emptycmd) expect.texts[0] = "";
        EXPECT_TRUE(Settings::current() == expect);
    }
}

TEST_F(KonfigTest, PresetFillsDecoderAndEncoderAndStoresOnOk)
{
    // The start state is the opposite of what the preset sets: no external decoder, pipe mode on.
    // This shows that the preset switches both.
    Settings before = sample(false, true);
    before.apply();
    auto &r = ui::Responder::instance();
    r.answer_modal([&](ui::Form &) {
        // The preset shows an rsextdecoder message, which must be answered before the click
        // returns.
        r.answer_message(ui::mrOk);
        dlg->btnVoreinstellung2->click();
        EXPECT_EQ(r.log().back().text, rsextdecoder.str());
        EXPECT_EQ(dlg->edtExtDecoderCmd->caption(), ffmpegpreset);
        EXPECT_EQ(dlg->edtExtDecoderPipeParam->caption(), "pipe:1");
        EXPECT_TRUE(dlg->rgExtDecoder->checked());
        EXPECT_TRUE(dlg->rgExtDecoderFileMode->checked());
        // The edit keeps a trailing blank; after OK the stored ExtEncoderCMD is trimmed.
        EXPECT_EQ(dlg->edtCrosscodingCmd->caption(), "\"/usr/bin/ffmpeg\" ");
        const std::pair<ui::Edit *, std::string> encoder[] = {
            {dlg->EdtCrosscodingFrei, "-loglevel quiet"},
            {dlg->EdtCrosscodingInput, "-i \"%i\""},
            {dlg->edtCrosscodingOutput, "-y \"%o\""},
            {dlg->edtCrosscodingOutputFormats, "wav;mp3;ogg;flac;aac;wma;mp4;mov;wmv;mpeg;avi"},
            {dlg->EdtCrosscodingEncoderHelp, "-h full"},
            {dlg->EdtCrosscodingOffset, "-ss"},
            {dlg->EdtCrosscodingOffsetParams, "00:00:00.00"},
            {dlg->EdtCrosscodingLimit, "-to"},
            {dlg->EdtCrosscodingLimitParams, "00:00:00.00"},
            {dlg->EdtCrosscodingSamplingrate, "-ar"},
            {dlg->EdtCrosscodingSamplingrateParams, "22050;44100;48000"},
            {dlg->EdtCrosscodingChannels, "-ac"},
            {dlg->EdtCrosscodingChannelsParam, "1;2"},
            {dlg->EdtCrosscodingBitrate, "-b:a"},
            {dlg->EdtCrosscodingBitrateParams, "128k;256k;320k"},
            {dlg->EdtCrosscodingFrameRate, "-r"},
            {dlg->EdtCrosscodingFrameRateParams, "5;10;15;20;25;30"},
            {dlg->EdtCrosscodingScale, "-vf"},
            {dlg->EdtCrosscodingScaleParams,
             "scale=800:600;scale=1024:768;scale=1280:720;scale=1440:1080;scale=1920:1080;"
             "scale=3840:2160;scale=7680:4320"},
        };
        // The edit's name is added to the failure text so a failure shows which field is wrong.
        for (const auto &[edit, text] : encoder) EXPECT_EQ(edit->caption(), text) << edit->name();
        // Nothing is stored before OK.
        EXPECT_TRUE(Settings::current() == before);
        dlg->btnOk->click();
    });
    // Only OK writes the preset into the globals; it also stores file mode, overriding the
    // sample's pipe mode.
    ASSERT_TRUE(dlg->execute());
    EXPECT_TRUE(ExtDecoderVerwenden);
    EXPECT_FALSE(ExtDecoderPipeModus);
    EXPECT_EQ(ExtDecoderCMD, ffmpegpreset);
    EXPECT_EQ(ExtEncoderCMD, "\"/usr/bin/ffmpeg\"");
    EXPECT_EQ(ExtEncoderAuswahlChannels, "1;2");
}

TEST_F(KonfigTest, WorkingFolderChoice)
{
    Settings s = sample(true, false);
    // The old folder value appears in the hint that is shown before the folder chooser opens.
    s.texts[2] = tmp.path() + "/alt/";
    s.apply();
    // The remembered folder is reset here and again at the end, so this test neither depends on
    // nor leaves that state.
    ResetLastDirectory();
    auto &r = ui::Responder::instance();
    r.answer_modal([&](ui::Form &) {
        r.answer_message(ui::mrOk);
        // The chosen folder has no trailing "/"; the edit shows it with one.
        r.answer_files({tmp.path()});
        dlg->btnVerz->click();
        EXPECT_EQ(dlg->edtextDecoderTempDir->caption(), tmp.path() + "/");
        // A cancelled choice leaves the folder as it is.
        r.answer_message(ui::mrOk);
        // An empty answer is a cancelled chooser, which leaves the edit unchanged.
        r.answer_files({});
        dlg->btnVerz->click();
        EXPECT_EQ(dlg->edtextDecoderTempDir->caption(), tmp.path() + "/");
        dlg->btnOk->click();
    });
    ASSERT_TRUE(dlg->execute());
    EXPECT_EQ(ExtDecoderTempDir, tmp.path() + "/");
    // The log starts with modal, then the hint of the first click, then the first directory
    // dialog.
    ASSERT_GE(boxes().size(), 3u);
    std::string hint = rsdecodertempdirhint.str();
    // The hint text carries a %s that is replaced by the stored folder as it was before the
    // choice.
    hint.replace(hint.find("%s"), 2, tmp.path() + "/alt/");
    EXPECT_EQ(boxes()[1].text, hint);
    EXPECT_EQ(boxes()[2].kind, "directory");
    ResetLastDirectory();
}

TEST(KonfigOutputPath, FolderGetsItsSlash)
{
    // With no folder set, the output goes to /tmp.
    EXPECT_EQ(DecoderTestOutputPath(""), "/tmp/TestOut.Wav");
    EXPECT_EQ(DecoderTestOutputPath("/data/tmp/"), "/data/tmp/TestOut.Wav");
    // A folder stored without "/" still gets the file inside it.
    EXPECT_EQ(DecoderTestOutputPath("/data/tmp"), "/data/tmp/TestOut.Wav");
}

// The decoder test as a plain routine, with real decoder runs.
// A RIFF/WAVE file: "fmt " with the format tag and sample size, then a "data" chunk.
std::string wavfile(uint16_t tag, uint16_t bits, uint32_t datasize)
{
    // The header is 44 bytes, followed by datasize zero bytes, with every number little-endian.
    std::string w;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) w += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [&](uint16_t v) {
        w += static_cast<char>(v & 0xFF);
        w += static_cast<char>(v >> 8);
    };
    // For 16-bit PCM, align is 2 × 16 / 8 = 4; for 32-bit float, it is 8.
    const uint16_t channels = 2, align = channels * bits / 8;
    w += "RIFF";
    // The RIFF size counts everything after this field: 4 for "WAVE", 24 for the fmt chunk and 8
    // for the data chunk header, 36 in all, plus the data.
    u32(36 + datasize);
    w += "WAVEfmt ";
    u32(16);
    u16(tag);
    u16(channels);
    u32(44100);
    // The byte rate is 44100 × align, for example 176400 for 16-bit stereo.
    u32(44100u * align);
    u16(align);
    u16(bits);
    w += "data";
    u32(datasize);
    w.append(datasize, '\0');
    return w;
}

class DecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without ffmpeg, neither the media file nor the preset decoder can be made to work.
        if (!vxtest::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
        media = tmp.file("ton.flac");
        auto r = vxtest::run({"ffmpeg", "-loglevel", "quiet", "-f", "lavfi", "-i",
                              "sine=frequency=440:duration=1", "-y", media});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // This is a valid 16-bit PCM file that the "PCM copied" case copies as decoder output.
        vxtest::write_file(pcmwav, wavfile(1, 16, 400));
        folder = tmp.file("work") + "/";
        // The working folder must exist; the missing-folder case uses a different path.
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    }
    vxtest::TempDir tmp;
    std::string media, folder;
    // tmp is declared before this member, so it is constructed first and tmp.file can be called
    // here.
    const std::string pcmwav = tmp.file("pcm.wav");
};

TEST_F(DecoderTest, FileAndPipeModeResults)
{
    struct Case {
        const char *what;
        bool pipe;
        std::string cmd;
        MsgDlgType type;
        std::string text;  // the whole text, or its start when prefix is set
        bool prefix;
    };
    // The success text is followed by "\r(" and the run's time, so these cases compare only the
    // start.
    const std::string ok = rsdecodertestok.str() + "\r(";
    // ffmpeg marks its float output with the extensible format tag; a decoder that writes the
    // plain float tag 3 is played by copying a prepared file.
    const std::string floatwav = tmp.file("float.wav");
    vxtest::write_file(floatwav, wavfile(3, 32, 400));
    // The error names the format tag found in the header in hex, here ffmpeg's extensible tag.
    const std::string ffmpegerror = rsdecodererrorformat.str() + " : 0xFFFE";
    const std::string floaterror = rsdecodererrorformat.str() + " : 0x0003";
    const Case cases[] = {
        {"file: ffmpeg", false, ffmpegpreset, MsgDlgType::Information, ok, true},
        {"pipe: ffmpeg", true, ffmpegpreset, MsgDlgType::Information, ok, true},
        {"file: ffmpeg float", false, ffmpegfloat, MsgDlgType::Error, ffmpegerror, false},
        {"pipe: ffmpeg float", true, ffmpegfloat, MsgDlgType::Error, ffmpegerror, false},
        {"file: float tag 3", false, "cp \"" + floatwav + "\" %o", MsgDlgType::Error, floaterror,
         false},
        {"pipe: float tag 3", true, "cat \"" + floatwav + "\"", MsgDlgType::Error, floaterror,
         false},
        {"file: PCM copied", false, "cp \"" + pcmwav + "\" %o", MsgDlgType::Information, ok, true},
        {"file: failing command", false, "false %i %o", MsgDlgType::Information,
         rsdecodererrorgeneral.str() + "\rprocess exit code 1", false},
        {"pipe: failing command", true, "ls /vx-nowhere \"%i\"", MsgDlgType::Information,
         rsdecodererrorgeneral.str() + "\r", true},
        {"file: decoder wrote nothing", false, "true %i %o", MsgDlgType::Error,
         rsdecodererrorfile.str(), false},
        {"pipe: no output", true, "true %i %o", MsgDlgType::Error,
         rsdecodererrorfile.str() + "\r(size=0)", false},
        {"pipe: output too short for a header", true, "echo %o", MsgDlgType::Error,
         rsdecodererrorfile.str() + "\r (readheader)", false},
    };
    // Each case returns exactly one box; the file-mode routine takes the working folder and the
    // pipe-mode routine takes the pipe parameter.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto boxes = c.pipe ? DecoderPipeTest(c.cmd, "pipe:1", media)
                            : DecoderFileTest(c.cmd, folder, media);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].type, c.type);
        if (c.prefix) EXPECT_EQ(boxes[0].text.substr(0, c.text.size()), c.text) << boxes[0].text;
        else EXPECT_EQ(boxes[0].text, c.text);
        // The test file never stays behind.
        EXPECT_FALSE(vxtest::file_exists(folder + decodertestdatei));
    }
    // The failing pipe run shows the error output on one line, then the exit code.
    auto failed = DecoderPipeTest("ls /vx-nowhere \"%i\"", "pipe:1", media);
    ASSERT_EQ(failed.size(), 1u);
    // The error output is joined into one line without newlines.
    EXPECT_EQ(failed[0].text.find('\n'), std::string::npos);
    EXPECT_NE(failed[0].text.find("/vx-nowhere"), std::string::npos);
    EXPECT_NE(failed[0].text.find(" process exit code 2"), std::string::npos);
    // A successful run shows its time with a decimal point.
    auto good = DecoderFileTest(ffmpegpreset, folder, media);
    ASSERT_EQ(good.size(), 1u);
    EXPECT_NE(good[0].text.find('.'), std::string::npos);
    // The time is shown with a decimal point and ends in " s)".
    EXPECT_EQ(good[0].text.substr(good[0].text.size() - 3), " s)");
}

TEST_F(DecoderTest, MissingFolderAndLeftovers)
{
    // A folder that does not exist: a warning and no decoder run.
    auto boxes = DecoderFileTest("touch %o", tmp.file("gone") + "/", media);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, MsgDlgType::Warning);
    EXPECT_EQ(boxes[0].text,
              "Das Angegebene Verzeichnis " + tmp.file("gone") + "/ existiert nicht!");

    // A test file left behind by an earlier run is replaced and removed.
    vxtest::write_file(folder + decodertestdatei, "alt");
    boxes = DecoderFileTest(ffmpegpreset, folder, media);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, MsgDlgType::Information);
    EXPECT_FALSE(vxtest::file_exists(folder + decodertestdatei));

    // A link under the test file's name is never written through.
    std::string target = tmp.file("ziel.txt");
    vxtest::write_file(target, "bleibt");
    ASSERT_EQ(symlink(target.c_str(), (folder + decodertestdatei).c_str()), 0);
    // A symbolic link under the test file's name makes the file-mode test throw instead of writing
    // through it. The link target keeps its content and the link itself remains.
    EXPECT_THROW(DecoderFileTest(ffmpegpreset, folder, media), std::runtime_error);
    EXPECT_EQ(vxtest::read_file(target), "bleibt");
    struct stat st {};
    EXPECT_EQ(lstat((folder + decodertestdatei).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(DecoderTest, PathWithBlanksQuotesAndPlaceholderStaysOneArgument)
{
    // The name contains blanks, quotes and the placeholders %o and %I, all of which must reach the
    // decoder unchanged as one argument.
    std::string odd = tmp.file("a \"b\" %o c %I.flac");
    ASSERT_EQ(rename(media.c_str(), odd.c_str()), 0);
    for (bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "file");
        auto boxes = pipe ? DecoderPipeTest(ffmpegpreset, "pipe:1", odd)
                          : DecoderFileTest(ffmpegpreset, folder, odd);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].type, MsgDlgType::Information) << boxes[0].text;
    }
    // The source file is still in place, so neither mode wrote to it.
    EXPECT_TRUE(vxtest::file_exists(odd));
}

TEST_F(KonfigTest, DecoderTestFromTheDialog)
{
    if (!vxtest::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    // The blanks and quotes in the name test the dialog's path into the decoder.
    const std::string media = makemedia("lied mit \"zitat\".flac");
    // An empty folder makes file mode write to /tmp, which is checked afterwards.
    ExtDecoderTempDir = "";

    // File mode with no folder set: the output goes to /tmp and is removed.
    auto shown = testindialog(ffmpegpreset, false, media, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Information");
    // rfind(..., 0) == 0 checks that the text starts with the success message.
    EXPECT_EQ(shown[0].text.rfind(rsdecodertestok.str(), 0), 0u) << shown[0].text;
    EXPECT_FALSE(vxtest::file_exists("/tmp/" + decodertestdatei));

    // Pipe mode.
    shown = testindialog(ffmpegpreset, true, media, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text.rfind(rsdecodertestok.str(), 0), 0u) << shown[0].text;

    // A command that cannot be carried out shows the exception box: the test file's name is
    // taken by a link in the working folder.
    ExtDecoderTempDir = tmp.path() + "/";
    // A link in the working folder takes the test file's name, so the run throws; the dialog
    // catches this and shows a Warnung box with rsdecodererrorexception.
    ASSERT_EQ(symlink("/nonexistent", tmp.file(decodertestdatei).c_str()), 0);
    shown = testindialog(ffmpegpreset, false, media, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Warnung");
    EXPECT_EQ(shown[0].text.rfind(rsdecodererrorexception.str(), 0), 0u) << shown[0].text;
}

TEST_F(KonfigTest, DecoderTestStopsEarly)
{
    auto &r = ui::Responder::instance();
    r.answer_modal([&](ui::Form &) {
        // No command: the hint, then the missing-decoder box, no file dialog.
        dlg->edtExtDecoderCmd->set_caption("  ");
        r.answer_message(ui::mrOk);
        r.answer_message(ui::mrOk);
        dlg->btnTesten->click();
        // A cancelled file dialog ends the test without a run.
        dlg->edtExtDecoderCmd->set_caption("touch %o");
        r.answer_message(ui::mrOk);
        // The empty answer cancels the file dialog, so "touch %o" never runs.
        r.answer_files({});
        dlg->btnTesten->click();
        dlg->btnAbbrechen->click();
    });
    EXPECT_FALSE(dlg->execute());
    std::vector<std::string> kinds, texts;
    for (const auto &b : boxes()) {
        kinds.push_back(b.kind);
        texts.push_back(b.text);
    }
    // The expected order is: the modal record, then the hint and missing-decoder box of the first
    // click, then the hint and file dialog of the second.
    EXPECT_EQ(kinds, (std::vector<std::string>{"modal", "message", "message", "message", "open"}));
    EXPECT_EQ(texts[2], rsnoextdecoder.str());
    EXPECT_EQ(texts[3], rstestexternaldecoder.str());
}

TEST_F(KonfigTest, BothPagesFitTheWindow)
{
    sample(true, false).apply();
    ui::Responder::instance().answer_modal([&](ui::Form &f) {
        pump();
        screenshot(&f, "konfig_1_decoder");
        // Page 1 of the outer control holds the encoder settings, which have three inner pages.
        dlg->PageControlKonfiguration->set_active_page_index(1);
        for (int i = 0; i < 3; ++i) {
            dlg->PageControlCC->set_active_page_index(i);
            pump();
            screenshot(&f, "konfig_2_encoder_" + std::to_string(i));
        }
        // Every control lies inside its parent.
        for (ui::Component *comp : dlg->components()) {
            auto *c = dynamic_cast<ui::Control *>(comp);
            // The dialog itself and controls without a parent have no container to fit into.
            if (!c || !c->parent() || c == dlg) continue;
            ui::Container *p = c->parent();
            EXPECT_GE(c->left(), 0) << c->name();
            EXPECT_GE(c->top(), 0) << c->name();
            // Each check is against the parent's client area, so a control may not reach under a
            // border or page tab.
            EXPECT_LE(c->left() + c->width(), p->client_width()) << c->name();
            EXPECT_LE(c->top() + c->height(), p->client_height()) << c->name();
        }
        dlg->btnAbbrechen->click();
    });
    EXPECT_FALSE(dlg->execute());
}

// The decoder test ended by a signal while the decoder runs, in file mode and in pipe mode (the
// row's name): a decoder that sleeps far past the test's time-out.
class KonfigTerminationChild : public KonfigTest {};

TEST_F(KonfigTerminationChild, Run)
{
    namespace sc = vxtest::signalchild;
    // An empty row means the test was started directly rather than as a child of
    // KonfigTermination.
    if (sc::row().empty()) GTEST_SKIP() << "run as a child by KonfigTermination";
    // The test needs the program's own handling of termination signals for SIGTERM to end the run.
    vx::install_termination_handling();
    const std::string dir = sc::dir();
    // The parent checks that this folder is empty after the child has ended.
    ExtDecoderTempDir = dir + "/work/";
    auto &r = ui::Responder::instance();
    r.clear();
    r.enable(true);
    r.answer_modal([&](ui::Form &) {
        // The decoder is the parent's sleeper script, so the child sits inside the decoder run
        // when the signal arrives.
        dlg->edtExtDecoderCmd->set_caption("/bin/sh \"" + dir + "/decoder.sh\" %i %o");
        dlg->edtExtDecoderPipeParam->set_caption("pipe:1");
        (sc::row() == "pipe" ? dlg->rgExtDecoderPipeMode : dlg->rgExtDecoderFileMode)
            ->set_checked(true);
        r.answer_message(ui::mrOk);
        r.answer_files({dir + "/lied.flac"});
        // The result, which a program ended by the signal never shows.
        r.answer_message(ui::mrOk);
        dlg->btnTesten->click();
        dlg->btnAbbrechen->click();
    });
    dlg->execute();
    // Reaching this line means execute() returned instead of the program ending at the signal;
    // sc::no_ending is called for that case.
    sc::no_ending();
}

TEST(KonfigTermination, TheDecoderTestEndsAtTheSignal)
{
    namespace sc = vxtest::signalchild;
    if (!vxtest::g_have_display) GTEST_SKIP() << "no display";
    for (const char *mode : {"file", "pipe"}) {
        SCOPED_TRACE(mode);
        vxtest::TempDir top;
        // The child's ExtDecoderTempDir points into this folder.
        ASSERT_EQ(mkdir(top.file("work").c_str(), 0755), 0);
        // The file only has to exist for the file dialog's answer; its content is never checked
        // here.
        vxtest::write_file(top.file("lied.flac"), "fLaC");
        // The script is given the marker path that signal_when watches before it sends SIGTERM.
        vxtest::write_file(top.file("decoder.sh"), sc::sleeper_script(top.file("running")));
        std::chrono::steady_clock::time_point sent;
        const sc::ChildEnd end = sc::run_child(
            "KonfigTerminationChild.Run", mode, top.path(), true, [&](pid_t p) {
                EXPECT_TRUE(sc::signal_when(p, top.file("running"), SIGTERM, sent))
                    << "the decoder did not start";
            });
        EXPECT_TRUE(end.ended_by(SIGTERM)) << end.describe();
        // The test waits a minute for the decoder: the end comes long before.
        EXPECT_LT(sc::seconds_to_end(sent, end), 30.0);
        EXPECT_TRUE(end.left.empty()) << end.left.size() << " process(es) of the program left:\n"
                                      << end.leftnames;
        // Neither the decoder's output in work nor anything under top's tmp may remain after the
        // signal.
        EXPECT_TRUE(sc::files_below(top.file("work")).empty()) << "the decoder's output is left";
        EXPECT_TRUE(sc::files_below(top.file("tmp")).empty());
    }
}

}  // namespace
