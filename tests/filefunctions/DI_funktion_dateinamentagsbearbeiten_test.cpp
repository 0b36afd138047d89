// The editing page over real files: renames by the rules, tag fields by the rules (read back by
// mutagen and by our readers, audio unchanged), the write conditions, the test button and the
// start checks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "core/vendrolix_glob_unit.h"
#include "filefunctions/engine/dateiumbenennen_unit.h"
#include "filefunctions/windows/DI_funktion_dateinamentagsbearbeiten_Unit.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_simple_unit.h"
#include "tests/filefunctions/ffpage_fixture.h"

namespace {

using Page = TDI_funktion_dateinamentagsbearbeiten;

// Tests of the editing page, each built on the OpenPageTest fixture, which supplies the open page,
// a temporary folder, the file list and the status log. A test fills the list with setfiles, ticks
// rules with rule(), picks the target in DUE_auswahl (0 is the file name; item 2 is the artist, as
// one test notes), and starts the page with runpage. ui::Responder answers are queued before each
// click, because the page's query and message boxes take their answers from that queue, and
// lastmessage returns the last message shown. The results are then checked on disk, in the status
// log and through IsFunctionRunning.
class EditingPage : public fftest::OpenPageTest<Page> {
protected:
    // The rule number is used as the index into DUE as it stands, so rule(10) ticks the box whose
    // options are the DUE_10… fields.
    void rule(int n) { page->DUE[static_cast<size_t>(n)]->set_checked(true); }
};

TEST_F(EditingPage, DefaultsAndTargetSwitch)
{
    EXPECT_TRUE(page->isFunctionCW());
    EXPECT_EQ(page->GetCaptionText(), "Ändern von Dateinamen / Tags nach definiertem Schema");
    // All seventeen rule boxes start unticked, so a test changes only the rules it ticks itself.
    for (int n = 1; n <= 17; ++n) EXPECT_FALSE(page->DUE[static_cast<size_t>(n)]->checked()) << n;
    EXPECT_EQ(page->DUE_auswahl->item_index(), 0);
    EXPECT_FALSE(page->c_immerrueckschreiben->enabled());
    // Choosing a tag field as the target is what enables "always write back"; with the file name
    // as the target it stays disabled.
    page->DUE_auswahl->select(2);
    EXPECT_TRUE(page->c_immerrueckschreiben->enabled());
    page->c_immerrueckschreiben->set_checked(true);
    // Going back to the file name both unticks and disables the box, so a tick set for a tag can't
    // carry over into a rename.
    page->DUE_auswahl->select(0);
    EXPECT_FALSE(page->c_immerrueckschreiben->checked());
    EXPECT_FALSE(page->c_immerrueckschreiben->enabled());
    // Pending GTK events are handled first, so the screenshot shows the page fully drawn.
    pump();
    vxtest::screenshot(host, "DI_funktion_dateinamentagsbearbeiten");
}

TEST_F(EditingPage, EditableCharacterListsTakeOneTypedCharacter)
{
    // Each of these editable lists holds a single character.
    for (ui::ComboBox *box : {page->DUE_1b, page->DUE_1c, page->DUE_3a, page->DUE_9a}) {
        box->set_text("");
        // Of the two typed characters only the first is kept; "ä" takes two bytes in UTF-8 but
        // still counts as one character.
        vxtest::type_keys(GTK_WIDGET(box->entry()), "ä+");
        EXPECT_EQ(box->text(), "ä") << box->name();
        // Pasting into a box that already holds its character neither replaces it nor adds to it.
        vxtest::paste_text(GTK_WIDGET(box->entry()), "#");
        EXPECT_EQ(box->text(), "ä") << box->name();
    }
}

TEST_F(EditingPage, TestButtonShowsSampleAndResult)
{
    // The query box gets the sample and the result box gets OK; with no rule ticked, the before
    // and after lines are the same.
    const std::string sample = "(01) - [Testartist] _ (02) _ Testtitel - 03{}";
    ui::Responder::instance().answer_query(sample);
    ui::Responder::instance().answer_message(ui::mrOk);
    page->Dateinamenbearbeiten_test->click();
    EXPECT_EQ(lastmessage(), "Dateiname ändern von auf:\n" + sample + "\n" + sample);

    // Trace: "Track 07 of 12.mp3" loses every digit, the 3 of "mp3" among them, and the doubled
    // blank that is left is cut to one, which gives "Track of .mp".
    rule(16);
    page->DUE_16a->set_item_index(2);
    rule(8);
    ui::Responder::instance().answer_query(std::string("Track 07 of 12.mp3"));
    ui::Responder::instance().answer_message(ui::mrOk);
    page->Dateinamenbearbeiten_test->click();
    // The sample is taken whole: its extension takes part.
    EXPECT_EQ(lastmessage(), "Dateiname ändern von auf:\nTrack 07 of 12.mp3\nTrack of .mp");

    // Only the query is answered, so a message box after a cancel would find no answer waiting.
    ui::Responder::instance().answer_query(std::nullopt);  // cancel: no box follows
    page->Dateinamenbearbeiten_test->click();
}

TEST_F(EditingPage, StartChecks)
{
    ui::Responder::instance().answer_message(ui::mrOk);
    // With an empty file list, the first check to fail is the one for the list of files.
    page->Dateinamenbearbeiten_start->click();
    EXPECT_EQ(lastmessage(), "Es muß mindestens ein zu bearbeitendes Laufwerk angegeben werden!");

    setfiles({dir.file("a.mp3")});
    vxtest::write_file(dir.file("a.mp3"), "x");
    // Index -1 means that no target is chosen.
    page->DUE_auswahl->set_item_index(-1);
    ui::Responder::instance().answer_message(ui::mrOk);
    page->Dateinamenbearbeiten_start->click();
    EXPECT_EQ(lastmessage(), "Bitte Bearbeitung wählen!");

    page->DUE_auswahl->set_item_index(0);
    rule(11);
    page->DUE_11b->set_text("x");
    // Answering No to the confirmation leaves the file in place and starts no run.
    ui::Responder::instance().answer_message(ui::mrNo);
    page->Dateinamenbearbeiten_start->click();
    EXPECT_EQ(lastmessage(), "Wollen die gewählte Funktion jetzt starten?");
    EXPECT_TRUE(vxtest::file_exists(dir.file("a.mp3")));
    EXPECT_FALSE(IsFunctionRunning());
}

TEST_F(EditingPage, RenamesByTheRulesAndKeepsTheExtension)
{
    struct File {
        std::string name, expected;
    };
    // Every-word capitals over names; the extension is put back unchanged.
    const std::vector<File> files = {
        {"01 - song.flac", "01 - Song.flac"},
        {"ÄRGER über alles.MP3", "Ärger Über Alles.MP3"},
        {"Already Right.mp3", "Already Right.mp3"},
        {"two.dots.in name.ogg", "Two.Dots.In Name.ogg"},
        {"noext", "Noext"},
        {"line\nbreak.mp3", "LineBreak.mp3"},  // control characters leave generated names
    };
    std::vector<std::string> paths;
    for (const File &f : files) {
        vxtest::write_file(dir.file(f.name), "audio of " + f.name);
        paths.push_back(dir.file(f.name));
    }
    setfiles(paths);
    // Rule 10 with item 1 is the every-word capitals case described above.
    rule(10);
    page->DUE_10a->set_item_index(1);
    runpage(page->Dateinamenbearbeiten_start);
    EXPECT_EQ(lastmessage(), "Fertig!");
    for (const File &f : files) {
        EXPECT_EQ(vxtest::read_file(dir.file(f.expected)), "audio of " + f.name) << f.expected;
        if (f.expected != f.name) {
            EXPECT_FALSE(vxtest::file_exists(dir.file(f.name))) << f.name;
        }
    }
    // An empty status log shows that no file reported an error.
    EXPECT_EQ(statuslog(), "");
    // The file list keeps the old paths.
    EXPECT_EQ(ar_Dateien->getcell(0, 0), dir.file("01 - song.flac"));
    EXPECT_FALSE(IsFunctionRunning());
}

TEST_F(EditingPage, RemovingTheFirstNumber)
{
    // Rule 16 on its default item removes the leading number together with its blank: "01 -
    // song.flac" becomes "- song.flac".
    vxtest::write_file(dir.file("01 - song.flac"), "a");
    setfiles({dir.file("01 - song.flac")});
    rule(16);
    runpage(page->Dateinamenbearbeiten_start);
    EXPECT_EQ(vxtest::read_file(dir.file("- song.flac")), "a");
}

TEST_F(EditingPage, NeverReplacesAnotherFileAndRefusesUnsafeNames)
{
    // a.mp3 would become b.mp3, which exists; x.mp3 becomes "..mp3" with the stem "." (the dot
    // as replacement character keeps it), a legal name; the file x would be named "."; 12.mp3
    // loses its whole name and is skipped without a word.
    for (const char *name : {"a.mp3", "b.mp3", "x.mp3", "x", "12.mp3"})
        vxtest::write_file(dir.file(name), name);
    // b.mp3 is on disk but not in the list, so it is only a rename target and is never renamed
    // itself.
    setfiles({dir.file("a.mp3"), dir.file("x.mp3"), dir.file("x"), dir.file("12.mp3")});
    // Rule 2 replaces "a" by "b" with its option 2c off, rule 1 replaces "x" by ".", and rule 16
    // removes the first number.
    rule(2);
    page->DUE_2c->set_checked(false);
    page->DUE_2a->set_text("a");
    page->DUE_2b->set_text("b");
    rule(1);
    page->DUE_1b->set_text("x");
    page->DUE_1c->set_text(".");
    rule(16);
    // ReplaceFileChar is global, so it is saved and put back after the run, and the tests that
    // follow see the old value.
    const char saved = ReplaceFileChar;
    ReplaceFileChar = '.';
    runpage(page->Dateinamenbearbeiten_start);
    ReplaceFileChar = saved;

    EXPECT_EQ(tagtest::folder_entries(dir.path()),
              (std::vector<std::string>{"..mp3", "12.mp3", "a.mp3", "b.mp3", "x"}));
    EXPECT_EQ(vxtest::read_file(dir.file("a.mp3")), "a.mp3");
    EXPECT_EQ(vxtest::read_file(dir.file("b.mp3")), "b.mp3");
    EXPECT_EQ(vxtest::read_file(dir.file("..mp3")), "x.mp3");
    const std::string log = statuslog();
    EXPECT_NE(log.find(dir.file("a.mp3") + "\n>Fehler beim Umbenennen zu b.mp3"), std::string::npos)
        << log;
    EXPECT_NE(log.find(dir.file("x") + "\n>Fehler beim Ändern des Dateinamens! (.)"),
              std::string::npos)
        << log;
    // Neither the skipped 12.mp3 nor the successful x.mp3 rename leaves any line in the log.
    EXPECT_EQ(log.find("12.mp3"), std::string::npos) << log;
    EXPECT_EQ(log.find("x.mp3"), std::string::npos) << log;
}

TEST(Dateiumbenennen, OtherLinkOfTheSameFileIsNotReplaced)
{
    vxtest::TempDir d;
    vxtest::write_file(d.file("song.mp3"), "S");
    // song.mp3 and Song.mp3 become two directory entries of the same file. dateiumbenennen must
    // refuse this rename, because carrying it out would drop one of the names.
    ASSERT_EQ(::link(d.file("song.mp3").c_str(), d.file("Song.mp3").c_str()), 0);
    EXPECT_FALSE(dateiumbenennen(d.file("song.mp3"), d.file("Song.mp3")));
    EXPECT_TRUE(vxtest::file_exists(d.file("song.mp3")));
    EXPECT_TRUE(vxtest::file_exists(d.file("Song.mp3")));
    EXPECT_EQ(tagtest::folder_entries(d.path()).size(), 2u);

    // A change of letter case alone on this file system is a plain rename.
    vxtest::write_file(d.file("track.mp3"), "T");
    // This file system tells letter case apart, so track.mp3 and TRACK.mp3 are different names and
    // the rename goes through.
    EXPECT_TRUE(dateiumbenennen(d.file("track.mp3"), d.file("TRACK.mp3")));
    EXPECT_EQ(vxtest::read_file(d.file("TRACK.mp3")), "T");
    EXPECT_FALSE(vxtest::file_exists(d.file("track.mp3")));
    // A missing source.
    EXPECT_FALSE(dateiumbenennen(d.file("gone.mp3"), d.file("other.mp3")));
}

TEST_F(EditingPage, TagFieldThroughTheRulesInBothTags)
{
    const std::string mp3 = dir.file("a.mp3");
    fftest::make_tagged_mp3(mp3, {"TPE1=the  artist", "TIT2=keep me", "TALB=An Album"});
    const std::string audio = fftest::mp3_audio(mp3);
    const std::string flac = dir.file("b.flac");
    fftest::make_tagged_flac(flac, {"ARTIST=flac artist", "TITLE=t"});
    const std::string flacaudio = tagtest::flac_audio(vxtest::read_file(flac));
    setfiles({mp3, flac});

    // Rules 8 and 10 change "the  artist" into "The Artist": the doubled blank is cut and each
    // word is capitalised; the FLAC value changes in the same way.
    page->DUE_auswahl->select(2);  // Artist
    rule(8);
    rule(10);
    page->DUE_10a->set_item_index(1);
    runpage(page->Dateinamenbearbeiten_start);
    EXPECT_EQ(statuslog(), "");

    // Only TPE1 changes; the other frames keep their values, and both the ID3v2 frames and the
    // ID3v1 tag carry the new artist.
    EXPECT_EQ(fftest::id3v2_frames(mp3), "TALB=An Album\nTIT2=keep me\nTPE1=The Artist\n");
    EXPECT_NE(fftest::id3v1_frames(mp3).find("TPE1=The Artist"), std::string::npos);
    // The audio bytes must be the same, so only the tag areas of each file were rewritten.
    EXPECT_EQ(fftest::mp3_audio(mp3), audio);
    TSimpleTag s;
    ASSERT_TRUE(s.readfromfile(mp3));
    EXPECT_EQ(s.tags.artist, "The Artist");
    EXPECT_EQ(s.tags.title, "keep me");
    TAdvancedTag a;
    ASSERT_TRUE(a.readfromfile(flac, 1));
    EXPECT_EQ(a.getartist(), "Flac Artist");
    EXPECT_EQ(a.gettitle(), "t");
    EXPECT_EQ(tagtest::flac_audio(vxtest::read_file(flac)), flacaudio);
    tagtest::expect_flac_valid(flac);
    // The FLAC file has no simple tag, and none was added.
    EXPECT_NE(vxtest::read_file(flac).substr(vxtest::read_file(flac).size() - 128, 3), "TAG");
}

TEST_F(EditingPage, UnchangedFieldsAreWrittenOnlyWhenAsked)
{
    const std::string mp3 = dir.file("a.mp3");
    fftest::make_tagged_mp3(mp3, {"TPE1=Same", "TIT2=x"});
    const std::string before = vxtest::read_file(mp3);
    setfiles({mp3});
    page->DUE_auswahl->select(2);
    // Rule 10 on its default item leaves "Same" as it is, so the file must stay byte for byte the
    // same.
    rule(10);  // "Same" stays "Same"
    runpage(page->Dateinamenbearbeiten_start);
    EXPECT_EQ(vxtest::read_file(mp3), before);

    // A newly opened page starts from its defaults, so rule 10 is no longer ticked and only the
    // write-back box differs.
    page = openpage<Page>();
    ASSERT_NE(page, nullptr);
    page->DUE_auswahl->select(2);
    page->c_immerrueckschreiben->set_checked(true);
    runpage(page->Dateinamenbearbeiten_start);
    // Written back by our writers: mutagen's ID3v2.3 frames are rewritten, the values stay.
    EXPECT_NE(vxtest::read_file(mp3), before);
    EXPECT_EQ(fftest::id3v2_frames(mp3), "TIT2=x\nTPE1=Same\n");
    EXPECT_NE(fftest::id3v1_frames(mp3).find("TPE1=Same"), std::string::npos);
    EXPECT_EQ(statuslog(), "");
}

TEST_F(EditingPage, ATagThatCannotBeReadIsNotWritten)
{
    // The tag is read only in part, and the file must stay as it is.
    const std::string mp3 = dir.file("partial.mp3");
    const std::string bytes = tagtest::make_partly_read_mp3(mp3);
    setfiles({mp3});
    page->DUE_auswahl->select(2);
    rule(10);
    // Rule 10 on item 2 would change the field, so writing is held back only because the tag was
    // read in part; the log names the tag that failed as "(V2/advanced)".
    page->DUE_10a->set_item_index(2);
    runpage(page->Dateinamenbearbeiten_start);
    EXPECT_EQ(vxtest::read_file(mp3), bytes);
    EXPECT_NE(statuslog().find("(V2/advanced)"), std::string::npos) << statuslog();
}

}  // namespace
