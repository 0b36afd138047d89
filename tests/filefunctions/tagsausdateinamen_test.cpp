// Tags from names: the name parser as a table, and the page over real files (tags read back
// by mutagen and by our readers, audio unchanged).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "filefunctions/engine/tagsausdateinamen_unit.h"
#include "filefunctions/windows/DI_funktion_tagsausdateinamen_Unit.h"
#include "platform/ui/dialogs.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_simple_unit.h"
#include "tests/filefunctions/ffpage_fixture.h"

namespace {

struct ParseCase {
    const char *what;
    std::function<void(RDateinamenschema &)> setup;
    std::string name;
    bool matched;
    RTagwerte expected;  // track, title, artist, album, year, genre, comment
};

// The cases show how the parts are placed: by default the first part is the title and the second
// the artist, and further parts are dropped. A name with no separator is not matched but goes
// whole into the title, unless wahlsonst is 0. A name of blanks yields nothing.
TEST(Dateinamezerlegen, TableOfNames)
{
    auto defaults = [](RDateinamenschema &) {};
    const std::vector<ParseCase> cases = {
        {"title and artist", defaults, "Song - Artist", true, {"", "Song", "Artist"}},
        {"no separator", defaults, "Song", false, {"", "Song"}},
        {"third part dropped", defaults, "Song - Artist - Live", true, {"", "Song", "Artist"}},
        {"separator at the end stays in the part", defaults, "Song-", true, {"", "Song-"}},
        {"blanks required",
         [](auto &s) { s.nurmitleerzeichen = true; },
         "AC-DC - Song",
         true,
         {"", "AC-DC", "Song"}},
        {"blanks required, none found",
         [](auto &s) { s.nurmitleerzeichen = true; },
         "AC-DC",
         false,
         {"", "AC-DC"}},
        {"four parts",
         [](auto &s) {
             // The wahl numbers are 1-based positions in RTagwerte: part 1 "01" goes to track (1),
             // "Artist" to artist (3), "Album" to album (4), and the last part goes to title (2)
             // keeping its inner separator as "Title - more".
             s.wahl1 = 1;
             s.wahl2 = 3;
             s.wahl3 = 4;
             s.wahl4 = 2;
         },
         "01 - Artist - Album - Title - more",
         true,
         {"01", "Title - more", "Artist", "Album"}},
        {"other separators",
         [](auto &s) {
             s.separator1 = "_";
             s.separator2 = "~";
             // 5 is the year slot, so "2009" lands fifth.
             s.wahl3 = 5;
         },
         "T_A~2009",
         true,
         {"", "T", "A", "", "2009"}},
        {"non-ASCII separator and names",
         [](auto &s) { s.separator1 = "–"; },
         "Müller – Ärger",
         true,
         {"", "Müller", "Ärger"}},
        {"no field for names without separator",
         [](auto &s) { s.wahlsonst = 0; },
         "Song",
         false,
         {}},
        {"empty name", defaults, "   ", false, {}},
        {"empty separator never splits",
         [](auto &s) { s.separator1 = ""; },
         "A - B",
         false,
         {"", "A - B"}},
    };
    // A fresh schema and values for each case. w is compared even when the name is not matched, so
    // the fallback title is checked as well.
    for (const ParseCase &c : cases) {
        RDateinamenschema s;
        c.setup(s);
        RTagwerte w;
        EXPECT_EQ(dateinamezerlegen(s, c.name, w), c.matched) << c.what;
        EXPECT_EQ(w, c.expected) << c.what;
    }
}

using Page = TDI_funktion_tagsausdateinamen;

class TagsFromNamesPage : public fftest::OpenPageTest<Page> {};

TEST_F(TagsFromNamesPage, DefaultsAndOptionSwitches)
{
    EXPECT_TRUE(page->isFunctionCW());
    EXPECT_EQ(page->GetCaptionText(), "Eintragen von ID3-Tags / aus Dateinamen");
    EXPECT_EQ(page->E_genre->items().size(), 149u);
    EXPECT_EQ(page->E_genre->items()[0], "");
    EXPECT_FALSE(page->E_album->enabled());
    EXPECT_FALSE(page->e_Cover->enabled());
    EXPECT_TRUE(page->tagmerge->checked());
    pump();
    vxtest::screenshot(host, "DI_funktion_tagsausdateinamen");

    // The fixed genre takes at most 25 typed characters.
    page->genre_eintragen->click();
    // The limit counts characters: "Äußerst ruhige Klänge zum" is 25 characters but 28 bytes.
    vxtest::type_keys(GTK_WIDGET(page->E_genre->entry()), "Äußerst ruhige Klänge zum Träumen");
    EXPECT_EQ(page->E_genre->text(), "Äußerst ruhige Klänge zum");
    // A second click turns the fixed genre off again.
    page->genre_eintragen->click();

    page->album_eintragen->click();
    EXPECT_TRUE(page->E_album->enabled());
    page->E_album->set_text("x");
    // Turning the fixed album off also empties its field.
    page->album_eintragen->click();
    EXPECT_EQ(page->E_album->text(), "");

    page->gruppewertung_eintragen->click();
    EXPECT_TRUE(page->e_gruppe->enabled());
    page->id3v2erstellen->click();  // off: delete on, rating and groups off
    EXPECT_TRUE(page->id3v2loeschen->checked());
    EXPECT_FALSE(page->gruppewertung_eintragen->checked());
    page->gruppewertung_eintragen->click();  // refused without the extended tag
    EXPECT_FALSE(page->gruppewertung_eintragen->checked());
    page->id3v2erstellen->click();
    EXPECT_FALSE(page->id3v2loeschen->checked());
    page->id3v2loeschen->click();  // refused while the extended tag is written
    EXPECT_FALSE(page->id3v2loeschen->checked());

    page->Cover_eintragen->click();
    EXPECT_TRUE(page->e_Cover->enabled());
    // The answer is queued before the click because btnCoverAuto shows a message box. answer_files
    // below supplies the file dialog's choice.
    ui::Responder::instance().answer_message(ui::mrOk);
    page->btnCoverAuto->click();
    EXPECT_EQ(page->e_Cover->text(), "<firstimageinfolder>");
    ui::Responder::instance().answer_files({"/pictures/front.png"});
    page->btnCoverwaehlen->click();
    EXPECT_EQ(page->e_Cover->text(), "/pictures/front.png");
}

TEST_F(TagsFromNamesPage, MissingSeparatorIsRefused)
{
    vxtest::write_file(dir.file("a.mp3"), "x");
    setfiles({dir.file("a.mp3")});
    // An empty second separator while wahl3 needs a third part makes the start refuse before any
    // file is touched.
    page->separator2->set_text("");
    page->wahl3->set_item_index(4);
    ui::Responder::instance().answer_message(ui::mrOk);
    page->id3nachtragen_start->click();
    EXPECT_EQ(lastmessage(), "Einer der benötigten Separatoren wurde nicht angegeben !");
}

TEST_F(TagsFromNamesPage, NamesFixedValuesAndCoverIntoBothTags)
{
    vxtest::TempDir d;
    ASSERT_EQ(::mkdir(d.file("Album Folder").c_str(), 0755), 0);
    const std::string song = d.file("Album Folder/My Song - The Band.mp3");
    fftest::make_tagged_mp3(song, {"COMM=keep", "TALB=old album"});
    const std::string audio = fftest::mp3_audio(song);
    tagtest::make_png(d, "Album Folder/front.png", 8, 8);
    const std::string nosep = d.file("Album Folder/Lonely.mp3");
    tagtest::make_mp3_cbr(nosep, 0.3);
    setfiles({song, nosep});

    page->id3ausdateiname->set_checked(true);
    // The album is taken from the folder name, here "Album Folder".
    page->verzalsalbumeintragen->set_checked(true);
    page->Jahr_eintragen->click();
    page->e_jahr->set_text("1999");
    page->genre_eintragen->click();
    page->E_genre->set_text("Alt. Rock");  // the list's spelling of ID3v1 genre 40
    page->gruppewertung_eintragen->click();
    page->e_wertung->set_value(4);
    page->e_gruppe->set_text("Party");
    page->Cover_eintragen->click();
    // Surrounding blanks and other case are accepted for the placeholder, as the stored picture
    // shows.
    page->e_Cover->set_text("  <FirstImageInFolder> ");
    runpage(page->id3nachtragen_start);
    EXPECT_EQ(statuslog(), "");

    const std::string v2 = fftest::id3v2_frames(song);
    EXPECT_NE(v2.find("TIT2=My Song"), std::string::npos) << v2;
    EXPECT_NE(v2.find("TPE1=The Band"), std::string::npos) << v2;
    EXPECT_NE(v2.find("TALB=Album Folder"), std::string::npos) << v2;
    EXPECT_NE(v2.find("TCON=Alt. Rock"), std::string::npos) << v2;
    EXPECT_NE(v2.find("APIC=3"), std::string::npos) << v2;
    EXPECT_NE(v2.find("COMM=keep"), std::string::npos) << v2;
    // The last 128 bytes are the ID3v1 block, which starts with "TAG" and ends with the genre
    // byte.
    const std::string v1 = vxtest::read_file(song).substr(vxtest::read_file(song).size() - 128);
    ASSERT_EQ(v1.substr(0, 3), "TAG");
    EXPECT_EQ(static_cast<unsigned char>(v1[127]), 40);  // the right ID3v1 genre number
    EXPECT_NE(fftest::id3v1_frames(song).find("TIT2=My Song"), std::string::npos);
    EXPECT_EQ(fftest::mp3_audio(song), audio);
    TAdvancedTag a;
    ASSERT_TRUE(a.readfromfile(song, 1));
    EXPECT_EQ(a.getrating(), 4);
    EXPECT_EQ(a.getgroups(), "Party");
    EXPECT_EQ(a.getcovers().size(), 1u);
    TSimpleTag s;
    ASSERT_TRUE(s.readfromfile(nosep));
    EXPECT_EQ(s.tags.title, "Lonely");  // no separator: the whole name as title
    // The simple reader gives the genre in its own spelling, not the list text that was written.
    EXPECT_EQ(s.tags.genre, "AlternRock");
}

TEST_F(TagsFromNamesPage, WithoutMergeOnlyTheNewValuesRemain)
{
    const std::string song = dir.file("Title Only.mp3");
    fftest::make_tagged_mp3(song, {"TIT2=old", "TPE1=old artist", "TALB=old album"});
    setfiles({song});
    page->id3ausdateiname->set_checked(true);
    page->tagmerge->set_checked(false);
    runpage(page->id3nachtragen_start);
    // With merge off the old artist and album are dropped, and the name has no separator, so all
    // of it becomes the title.
    EXPECT_EQ(fftest::id3v2_frames(song), "TIT2=Title Only\n");
    TSimpleTag s;
    ASSERT_TRUE(s.readfromfile(song));
    EXPECT_EQ(s.tags.title, "Title Only");
    EXPECT_EQ(s.tags.artist, "");
    EXPECT_EQ(s.tags.album, "");
}

TEST_F(TagsFromNamesPage, ExtendedTagRemovedSimpleTagWritten)
{
    const std::string song = dir.file("New Title - New Artist.mp3");
    fftest::make_tagged_mp3(song, {"TIT2=old", "TPE1=old artist"});
    const std::string audio = fftest::mp3_audio(song);
    setfiles({song});
    page->id3ausdateiname->set_checked(true);
    page->id3v2erstellen->click();
    ASSERT_TRUE(page->id3v2loeschen->checked());
    runpage(page->id3nachtragen_start);
    const std::string bytes = vxtest::read_file(song);
    // The file no longer starts with an ID3v2 header, so the extended tag is gone while the audio
    // stays.
    EXPECT_NE(bytes.substr(0, 3), "ID3");
    EXPECT_EQ(fftest::mp3_audio(song), audio);
    const std::string v1 = fftest::id3v1_frames(song);
    EXPECT_NE(v1.find("TIT2=New Title"), std::string::npos) << v1;
    EXPECT_NE(v1.find("TPE1=New Artist"), std::string::npos) << v1;
}

TEST_F(TagsFromNamesPage, UnmatchedNameAndMissingCoverStillGetTheFixedValues)
{
    // No separator and no field for such names: nothing is stored for the name, the fixed
    // values are written all the same. A cover file that is missing adds nothing and is not
    // logged.
    const std::string plain = dir.file("NoSeparatorHere.mp3");
    fftest::make_tagged_mp3(plain, {"TIT2=keep"});
    const std::string other = dir.file("A - B.mp3");
    tagtest::make_mp3_cbr(other, 0.3);
    setfiles({plain, other});
    page->id3ausdateiname->set_checked(true);
    // Item 0 stores nothing for names that have no separator.
    page->wahlsonst->set_item_index(0);
    page->album_eintragen->click();
    page->E_album->set_text("Fixed");
    page->Cover_eintragen->click();
    page->e_Cover->set_text(dir.file("missing.jpg"));
    runpage(page->id3nachtragen_start);

    EXPECT_EQ(statuslog(), "");
    struct Case {
        std::string path;
        std::vector<std::string> frames;
    };
    const Case cases[] = {
        {plain, {"TIT2=keep", "TALB=Fixed"}},
        {other, {"TIT2=A", "TPE1=B", "TALB=Fixed"}},
    };
    for (const Case &c : cases) {
        const std::string v2 = fftest::id3v2_frames(c.path);
        for (const std::string &f : c.frames) EXPECT_NE(v2.find(f), std::string::npos) << v2;
        EXPECT_EQ(v2.find("APIC"), std::string::npos) << v2;
        EXPECT_NE(fftest::id3v1_frames(c.path).find("TALB=Fixed"), std::string::npos) << c.path;
    }
}

TEST_F(TagsFromNamesPage, PartlyReadTagIsNotMergedAndWritten)
{
    const std::string mp3 = dir.file("Song - Band.mp3");
    const std::string bytes = tagtest::make_partly_read_mp3(mp3);
    // taglen is the length of the leading ID3v2 tag: the whole size minus what follows it.
    const size_t taglen = bytes.size() - tagtest::after_id3v2(bytes).size();
    setfiles({mp3});
    page->id3ausdateiname->set_checked(true);
    runpage(page->id3nachtragen_start);
    EXPECT_EQ(tagtest::after_id3v2(vxtest::read_file(mp3)).substr(0, 100),
              tagtest::after_id3v2(bytes).substr(0, 100));
    EXPECT_EQ(vxtest::read_file(mp3).substr(0, taglen), bytes.substr(0, taglen));
    EXPECT_NE(statuslog().find("(V2/advanced)"), std::string::npos) << statuslog();
    // Both tags are one save: the ID3v1 block is not written either, and the log says so.
    EXPECT_TRUE(vxtest::read_file(mp3) == bytes) << "the file is unchanged";
    EXPECT_NE(statuslog().find("(V1/simple) aufgetreten:\n (not written: the extended tag of "
                               "this file could not be saved, and the file stays as it was)"),
              std::string::npos)
        << statuslog();
}

TEST_F(TagsFromNamesPage, FlacGetsItsCommentsAndTheReasonForNoSimpleTag)
{
    const std::string flac = dir.file("Song - Band.flac");
    tagtest::make_flac(flac, 0.3);
    setfiles({flac});
    page->id3ausdateiname->set_checked(true);
    ASSERT_TRUE(page->id3v2erstellen->checked());
    runpage(page->id3nachtragen_start);
    // metaflac exports the Vorbis comments, so the values must be there, not in an ID3 tag.
    const std::string tags = tagtest::run_ok({"metaflac", "--export-tags-to=-", flac});
    EXPECT_NE(tags.find("TITLE=Song"), std::string::npos) << tags;
    EXPECT_NE(tags.find("ARTIST=Band"), std::string::npos) << tags;
    tagtest::expect_flac_valid(flac);
    EXPECT_NE(statuslog().find("(V1/simple) aufgetreten:\n (the format of this file carries no "
                               "ID3v1 tag: " +
                               flac + ")"),
              std::string::npos)
        << statuslog();
    EXPECT_EQ(statuslog().find("(V2/advanced)"), std::string::npos) << statuslog();
}

// "Unicode Tags" off: names in Greek, Cyrillic or CJK, alone or beside ISO-8859-1 letters, go
// into the ID3v2 tag as they are (UTF-16 frames), never as "?"; a name ISO-8859-1 holds is
// written in it (encoding 0). mutagen and ffprobe read the names back.
TEST_F(TagsFromNamesPage, WithoutUnicodeNamesOutsideLatin1ArriveAsTheyAre)
{
    // The global is put back when the scope ends, also when an assertion leaves the test early.
    struct Restore {
        bool was = UnicodeTagsErzeugen;
        ~Restore() { UnicodeTagsErzeugen = was; }
    } restore;
    UnicodeTagsErzeugen = false;
    struct Row {
        std::string title, artist, encodings;
    };
    // The encodings are the numbers mutagen reports per frame: 1 for UTF-16 and 0 for ISO-8859-1.
    const Row rows[] = {
        {"\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1",
         "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "1 1"},
        {"\xE6\x9D\xB1\xE4\xBA\xAC", "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "1 1"},
        {"M\xC3\xBCller", "B\xC3\xA4r", "0 0"},
    };
    std::vector<std::string> files;
    for (const Row &r : rows) {
        files.push_back(dir.file(r.title + " - " + r.artist + ".mp3"));
        tagtest::make_mp3_cbr(files.back(), 0.3);
    }
    setfiles(files);
    page->id3ausdateiname->set_checked(true);
    ASSERT_TRUE(page->id3v2erstellen->checked());
    runpage(page->id3nachtragen_start);
    EXPECT_EQ(statuslog().find("(V2/advanced)"), std::string::npos) << statuslog();
    for (size_t i = 0; i < files.size(); ++i) {
        const Row &r = rows[i];
        SCOPED_TRACE(r.title);
        // The script prints the two encodings on one line, then title and artist, so one
        // comparison covers all three.
        EXPECT_EQ(tagtest::python("import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
                                  "print(int(t['TIT2'].encoding), int(t['TPE1'].encoding))\n"
                                  "print(t['TIT2'].text[0])\nprint(t['TPE1'].text[0])\n",
                                  {files[i]}),
                  r.encodings + "\n" + r.title + "\n" + r.artist + "\n");
        // With default=nw=1, ffprobe prints bare "TAG:key=value" lines, which a second reader
        // checks against the same names.
        EXPECT_EQ(tagtest::run_ok({"ffprobe", "-v", "error", "-show_entries",
                                   "format_tags=title,artist", "-of", "default=nw=1", files[i]}),
                  "TAG:title=" + r.title + "\nTAG:artist=" + r.artist + "\n");
    }
}

}  // namespace
