// The tag editor window under Xvfb, driven through its controls over real files made by
// ffmpeg and mutagen; what it saved is read back by mutagen and by our own readers.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tageditor/tageditor_coverdlg_unit.h"
#include "tageditor/tageditor_texts.h"
#include "tageditor/tageditor_unit.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_definitions_unit.h"
#include "tags/tag_genrelist_unit.h"
#include "tags/tag_simple_unit.h"
#include "tests/platform/uitest.h"
#include "tests/tags/other_programs.h"
#include "tests/tags/tags_corpus.h"
#include "tests/tags/tags_fixtures.h"

using tagtest::python;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::UiTest;
using vxtest::write_file;

namespace {

// Types into an edit as the user would (fires its change handler).
void type(ui::Edit *e, const std::string &text) { gtk_entry_set_text(e->entry(), text.c_str()); }

// An MP3 with an ID3v2.3 tag (title, artist, track 03/12, date, genre, a front cover, the
// program's groups and rating frames) and an ID3v1 block "AlternRock".
std::string make_tagged_mp3(const TempDir &d, const std::string &name)
{
    std::string p = d.file(name);
    tagtest::make_mp3_cbr(p, 1.0);
    std::string png = tagtest::make_png(d, "cover.png", 8, 8);
    python(R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TRCK, TYER, TCON, APIC, COMM
t = ID3()
t.add(TIT2(encoding=1, text='Alter Titel'))
t.add(TPE1(encoding=1, text='Alte Band'))
t.add(TRCK(encoding=0, text='03/12'))
t.add(TYER(encoding=0, text='2024-05-01'))
t.add(TCON(encoding=0, text='Jazz'))
t.add(COMM(encoding=1, lang='deu', desc='', text='eins'))
t.add(APIC(encoding=0, mime='image/png', type=3, desc='', data=open(sys.argv[2],'rb').read()))
t.save(sys.argv[1], v2_version=3)
)",
           {p, png});
    TSimpleTag s;
    s.tags = {"3", "Alter Titel", "Alte Band", "", "2024", "AlternRock", ""};
    EXPECT_TRUE(s.writetofile(p)) << s.lasterror;
    return p;
}

std::string mutagen_frames(const std::string &p)
{
    return python(R"(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
for k in sorted(t.keys()):
    f = t[k]
    print(k, '=', f.data.hex() if k.startswith('APIC') else f)
)",
                  {p});
}

class TageditorWindow : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        if (IsSkipped()) return;
        ed = ui::app().create_form<TTageditor>();
    }
    // Runs execute() with the given edits done inside the modal window.
    bool run(const std::string &file, RTagEditExt *rec, std::function<void(TTageditor &)> act)
    {
        ui::Responder::instance().answer_modal([act](ui::Form &f) {
            auto &e = static_cast<TTageditor &>(f);
            act(e);
        });
        return ed->execute(file, rec);
    }
    TTageditor *ed = nullptr;
};

}  // namespace

TEST_F(TageditorWindow, LoadEditSaveMp3)
{
    TempDir d;
    std::string p = make_tagged_mp3(d, "song.mp3");
    std::string audio = tagtest::after_id3v2(read_file(p));
    audio.resize(audio.size() - 128);
    RTagEditExt rec;
    rec.groupsin = "Party";
    rec.ratingin = 2;
    bool changed = run(p, &rec, [&](TTageditor &e) {
        // What was loaded: long values whole, the stored "AlternRock" on its entry.
        EXPECT_EQ(e.id3v2titel->text(), "Alter Titel");
        EXPECT_EQ(e.id3v2track->text(), "03/12");
        EXPECT_EQ(e.id3v2jahr->text(), "2024-05-01");
        EXPECT_EQ(e.id3v2typ->text(), "Jazz");
        EXPECT_EQ(e.ID3v1typ->text(), "Alt. Rock");
        EXPECT_EQ(e.cbxCover->items(), std::vector<std::string>{"Cover (front)"});
        EXPECT_TRUE(e.imgCoverView->visible());
        EXPECT_TRUE(e.Tab_Tag->tab_visible());
        EXPECT_TRUE(e.Tab_TagAbwaertskompatibel->tab_visible());
        EXPECT_EQ(e.DI_dateityp->caption(), ".MP3 (Audio)");
        EXPECT_NE(e.HI_Bitrate->caption().find("128 kBit"), std::string::npos);
        EXPECT_EQ(e.mp3gruppen->cell(0, 0), "Party");
        EXPECT_EQ(e.mp3gruppen->cell(1, 0), "[I]");
        vxtest::screenshot(&e, "tageditor_mp3");
        type(e.id3v2titel, "Neuer Titel");
        type(e.id3v2artist, "Neue Band");
        type(e.Id3v2composer, "Komponist");
        type(e.id3v2bpm, "120");
        e.id3v2synpos->user_set_value(1500);
        e.ID3v1typ->select(static_cast<int>(vx::tags::genrelistindex("Psychadelic")));
        type(e.id3v1titel, "Kurz");
        e.cb_wertungeinaus->click();
        e.trwertung->user_set_position(4);
        e.mp3gruppenwahl->set_text("Rock");
        e.gr_hinzf->click();
        e.Ok->click();
    });
    EXPECT_TRUE(changed);
    EXPECT_EQ(rec.resultcode, 3);
    EXPECT_EQ(rec.tagname, "Neue Band - Neuer Titel");
    EXPECT_EQ(rec.groupsout, "Party/Rock");
    EXPECT_EQ(rec.ratingout, 4);
    EXPECT_TRUE(exceptions.empty());

    std::string frames = mutagen_frames(p);
    EXPECT_NE(frames.find("TIT2 = Neuer Titel"), std::string::npos) << frames;
    EXPECT_NE(frames.find("TPE1 = Neue Band"), std::string::npos) << frames;
    EXPECT_NE(frames.find("TCOM = Komponist"), std::string::npos) << frames;
    EXPECT_NE(frames.find("TRCK = 03/12"), std::string::npos) << frames;
    EXPECT_NE(frames.find("APIC"), std::string::npos) << frames;
    TAdvancedTag a;
    ASSERT_TRUE(a.readfromfile(p, 1)) << a.getlasterror();
    EXPECT_EQ(a.getyear(), "2024-05-01");
    EXPECT_EQ(a.getbpm(), "120");
    EXPECT_EQ(a.getsynpos(), 1500);
    EXPECT_EQ(a.getrating(), 4);
    EXPECT_EQ(a.getgroups(), "Party/Rock");
    EXPECT_EQ(a.getcomment(), "eins");
    ASSERT_EQ(a.getcovers().size(), 1u);
    TSimpleTag s;
    ASSERT_TRUE(s.readfromfile(p));
    EXPECT_EQ(s.tags.title, "Kurz");
    EXPECT_EQ(s.tags.genre, "Psychadelic");
    std::string after = tagtest::after_id3v2(read_file(p));
    after.resize(after.size() - 128);
    EXPECT_EQ(after, audio) << "the audio bytes changed";
    tagtest::expect_decodes(p);
}

// Every genre number survives a load and a save through the simple tag's genre box, also
// where the box spells the name differently from the simple tag's table.
TEST_F(TageditorWindow, EveryGenreNumberRoundTrips)
{
    TempDir d;
    std::string p = d.file("g.mp3");
    tagtest::make_mp3_cbr(p, 0.3);
    for (int g = 0; g < 148; ++g) {
        TSimpleTag s;
        s.tags = {"1", "t", "", "", "", genreslisttype[static_cast<size_t>(g)], ""};
        ASSERT_TRUE(s.writetofile(p));
        run(p, nullptr, [&](TTageditor &e) {
            EXPECT_EQ(e.ID3v1typ->item_index(),
                      static_cast<int>(vx::tags::genrelistindexofid3v1(g)));
            type(e.id3v1titel, "u");  // a change, so that OK saves
            e.Ok->click();
        });
        std::string f = read_file(p);
        EXPECT_EQ(static_cast<unsigned char>(f.back()), g)
            << genreslisttype[static_cast<size_t>(g)];
    }
}

TEST_F(TageditorWindow, FlacWithoutTagsAndCancel)
{
    TempDir d;
    std::string p = d.file("a.flac");
    tagtest::make_flac(p, 0.5);
    std::string before = read_file(p);
    RTagEditExt rec;
    rec.positiontext = "2/5";
    rec.navigation = true;
    bool changed = run(p, &rec, [&](TTageditor &e) {
        EXPECT_TRUE(e.fortschritt->visible());
        EXPECT_EQ(e.fortschritt->caption(), "2/5");
        EXPECT_TRUE(e.next->enabled());
        EXPECT_FALSE(e.Tab_TagAbwaertskompatibel->tab_visible());
        EXPECT_TRUE(e.Tab_Tag->tab_visible());
        vxtest::screenshot(&e, "tageditor_flac");
        type(e.id3v2titel, "never saved");
        e.Abbruch->click();
    });
    EXPECT_TRUE(changed);
    EXPECT_EQ(rec.resultcode, 0);
    EXPECT_EQ(rec.tagname, "");
    EXPECT_EQ(read_file(p), before);
}

TEST_F(TageditorWindow, FlacSavedThroughNext)
{
    TempDir d;
    std::string p = d.file("b.flac");
    tagtest::make_flac(p, 0.5);
    std::string audio = tagtest::flac_audio(read_file(p));
    RTagEditExt rec;
    rec.navigation = true;
    run(p, &rec, [&](TTageditor &e) {
        type(e.id3v2titel, "Titel");
        type(e.id3v2artist, "Künstler");
        gtk_combo_box_set_active(GTK_COMBO_BOX(e.id3v2typ->widget()),
                                 static_cast<int>(vx::tags::genrelistindex("Alt. Rock")));
        e.next->click();
    });
    EXPECT_EQ(rec.resultcode, 2);
    std::string tags = tagtest::run_ok({"metaflac", "--export-tags-to=-", p});
    EXPECT_NE(tags.find("TITLE=Titel"), std::string::npos) << tags;
    EXPECT_NE(tags.find("ARTIST=Künstler"), std::string::npos) << tags;
    EXPECT_NE(tags.find("GENRE=Alt. Rock"), std::string::npos) << tags;
    EXPECT_EQ(tagtest::flac_audio(read_file(p)), audio);
    tagtest::expect_flac_valid(p);
}

// The genre box takes at most 25 typed characters; a longer stored genre is shown and kept
// whole.
TEST_F(TageditorWindow, GenreTypingIsLimitedStoredGenreIsKept)
{
    TempDir d;
    std::string p = d.file("g.flac");
    tagtest::make_flac(p, 0.3);
    const std::string stored = "Ein sehr langer Genrename über 25";
    tagtest::run_ok({"metaflac", "--set-tag=GENRE=" + stored, p});
    run(p, nullptr, [&](TTageditor &e) {
        EXPECT_EQ(e.id3v2typ->text(), stored);
        type(e.id3v2titel, "Titel");
        e.Ok->click();
    });
    std::string tags = tagtest::run_ok({"metaflac", "--export-tags-to=-", p});
    EXPECT_NE(tags.find("GENRE=" + stored + "\n"), std::string::npos) << tags;

    run(p, nullptr, [&](TTageditor &e) {
        e.id3v2typ->set_text("");
        vxtest::type_keys(GTK_WIDGET(e.id3v2typ->entry()), "Äußerst ruhige Klänge zum Träumen");
        EXPECT_EQ(e.id3v2typ->text(), "Äußerst ruhige Klänge zum");
        e.Ok->click();
    });
    tags = tagtest::run_ok({"metaflac", "--export-tags-to=-", p});
    EXPECT_NE(tags.find("GENRE=Äußerst ruhige Klänge zum\n"), std::string::npos) << tags;
}

TEST_F(TageditorWindow, FileWithoutTagAccess)
{
    TempDir d;
    std::string p = d.file("notes.txt");
    write_file(p, std::string(4000, 'x'));
    run(p, nullptr, [&](TTageditor &e) {
        EXPECT_FALSE(e.Tab_Tag->tab_visible());
        EXPECT_FALSE(e.Tab_TagExt->tab_visible());
        EXPECT_FALSE(e.Tab_Cover->tab_visible());
        EXPECT_FALSE(e.Tab_TagAbwaertskompatibel->tab_visible());
        EXPECT_EQ(e.DI_dateigroesse->caption(), "0,00 MB");
        EXPECT_FALSE(e.scrolltimer->enabled()) << "a short name does not scroll";
        vxtest::screenshot(&e, "tageditor_notags");
        e.Ok->click();
    });
    EXPECT_EQ(read_file(p), std::string(4000, 'x'));
}

// A tag the reader could not take in whole is shown, but OK refuses to write it back and
// says why; the file stays as it was.
TEST_F(TageditorWindow, IncompleteTagIsNeverWrittenBack)
{
    TempDir d;
    std::string p = make_tagged_mp3(d, "cut.mp3");
    // A frame whose size runs past the tag's end: the reader keeps what it can and marks
    // the tag incomplete.
    std::string f = read_file(p);
    size_t at = f.find("TPE1");
    ASSERT_NE(at, std::string::npos);
    f[at + 4] = 0x7F;
    write_file(p, f);
    TAdvancedTag probe;
    probe.readfromfile(p, 1);
    if (!probe.gettagincomplete()) GTEST_SKIP() << "the reader refuses this tag outright";
    std::string before = read_file(p);
    run(p, nullptr, [&](TTageditor &e) {
        ui::Responder::instance().answer_message(ui::mrOk);  // the explanation
        type(e.id3v2titel, "would lose frames");
        e.Ok->click();
        EXPECT_TRUE(e.showing()) << "the window stays open after the refusal";
        e.Abbruch->click();
    });
    bool explained = false;
    for (const auto &r : ui::Responder::instance().log())
        if (r.kind == "message" && r.text.find("(advanced tag)") != std::string::npos)
            explained = true;
    EXPECT_TRUE(explained);
    std::string after = read_file(p);
    EXPECT_EQ(after.substr(0, after.size() - 128), before.substr(0, before.size() - 128))
        << "the extended tag was rewritten";
}

TEST_F(TageditorWindow, RenameAndGroupCommands)
{
    TempDir d;
    std::string p = make_tagged_mp3(d, "old.mp3");
    vxtest::write_file(d.file("Neu.mp3"), "taken");
    RTagEditExt rec;
    run(p, &rec, [&](TTageditor &e) {
        ui::Responder::instance().answer_message(ui::mrNo);  // no name from the tag
        ui::Responder::instance().answer_query(std::string("x/y.mp3"));
        ui::Responder::instance().answer_message(ui::mrOk);  // bad name
        ui::Responder::instance().answer_message(ui::mrNo);
        ui::Responder::instance().answer_query(std::string("Neu.mp3"));
        ui::Responder::instance().answer_message(ui::mrOk);    // target exists
        ui::Responder::instance().answer_message(ui::mrYes);   // name from the tag
        ui::Responder::instance().answer_query(std::nullopt);  // keep the proposal: cancel
        ui::Responder::instance().answer_message(ui::mrNo);
        ui::Responder::instance().answer_query(std::string("Fertig.mp3"));
        ui::Responder::instance().answer_message(ui::mrOk);  // group already assigned
        e.aendern->click();
        EXPECT_EQ(e.loadedfile(), p);
        e.aendern->click();
        EXPECT_EQ(e.loadedfile(), p);
        e.aendern->click();
        e.aendern->click();
        EXPECT_EQ(e.loadedfile(), d.file("Fertig.mp3"));
        e.addgroups("a/ /b/", 'I');
        e.mp3gruppenwahl->set_text("A");
        e.gr_hinzf->click();
        e.Abbruch->click();
    });
    EXPECT_EQ(rec.newfilename, d.file("Fertig.mp3"));
    EXPECT_FALSE(vxtest::file_exists(p));
    EXPECT_EQ(read_file(d.file("Neu.mp3")), "taken");
}

TEST_F(TageditorWindow, CoverTypeDialog)
{
    auto *dlg = new TTagEditorCoverDlg(ed);
    EXPECT_EQ(dlg->cbxPictureType->items().size(), 21u);
    EXPECT_EQ(dlg->cbxPictureType->items()[20], "Publisher/Studio logotype");
    uint8_t type = 0;
    ui::Responder::instance().answer_modal([](ui::Form &f) {
        auto &c = static_cast<TTagEditorCoverDlg &>(f);
        vxtest::screenshot(&c, "tageditor_coverdlg");
        c.cbxPictureType->select(4);
        c.btnOk->click();
    });
    EXPECT_EQ(dlg->execute(type), ui::mrOk);
    EXPECT_EQ(type, 4);
    ui::Responder::instance().answer_modal([](ui::Form &f) { f.close(); });
    EXPECT_NE(dlg->execute(type), ui::mrOk);
    EXPECT_EQ(type, 3);
    ui::free_component(dlg);
}

namespace {

// An MP3 whose extended tag holds a rating and groups.
std::string make_rated_mp3(const TempDir &d, const std::string &name, int rating,
                           const std::string &groups)
{
    std::string p = d.file(name);
    tagtest::make_mp3_cbr(p, 0.5);
    TAdvancedTag t;
    EXPECT_TRUE(t.readfromfile(p, 1));
    t.settitle("T");
    t.setrating(rating);
    t.setgroups(groups);
    EXPECT_TRUE(t.writetofile(p, nullptr, true)) << t.getlasterror();
    return p;
}

}  // namespace

TEST_F(TageditorWindow, ActionModesApplyRatingAndGroups)
{
    TempDir d;
    // Mode 1 raises only: a lower rating and a group that is there already change nothing.
    std::string p1 = make_rated_mp3(d, "one.mp3", 4, "Party");
    std::string before = read_file(p1);
    RTagEditExt r1;
    r1.mode = 1;
    r1.ratingin = 2;
    r1.groupsin = "party";
    EXPECT_TRUE(ed->execute(p1, &r1));
    EXPECT_EQ(r1.resultcode, 4);
    EXPECT_EQ(r1.ratingout, 4);
    EXPECT_EQ(read_file(p1), before);
    // Mode 1 with a higher rating and a new group writes both.
    RTagEditExt r2;
    r2.mode = 1;
    r2.ratingin = 5;
    r2.groupsin = "Neu";
    EXPECT_TRUE(ed->execute(p1, &r2));
    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p1, 0));
    EXPECT_EQ(t.getrating(), 5);
    EXPECT_EQ(t.getgroups(), "Party/Neu");
    // Mode 2 with groups only replaces the groups and keeps the rating.
    std::string p2 = make_rated_mp3(d, "two.mp3", 3, "Alt/Weg");
    RTagEditExt r3;
    r3.mode = 2;
    r3.groupsin = "Nur";
    EXPECT_TRUE(ed->execute(p2, &r3));
    ASSERT_TRUE(t.readfromfile(p2, 0));
    EXPECT_EQ(t.getgroups(), "Nur");
    EXPECT_EQ(t.getrating(), 3);
    EXPECT_EQ(r3.groupsout, "Nur");
    // An unrated file shows the track bar at 1 with the switch off: rating 1 is not higher
    // than that position, so mode 1 adds the group only.
    std::string p3 = make_rated_mp3(d, "three.mp3", 0, "");
    RTagEditExt r5;
    r5.mode = 1;
    r5.ratingin = 1;
    r5.groupsin = "Eins";
    EXPECT_TRUE(ed->execute(p3, &r5));
    EXPECT_EQ(r5.ratingout, 0);
    ASSERT_TRUE(t.readfromfile(p3, 0));
    EXPECT_EQ(t.getrating(), 0);
    EXPECT_EQ(t.getgroups(), "Eins");
    // Without groups and rating the action is refused.
    RTagEditExt r4;
    r4.mode = 2;
    ui::Responder::instance().answer_message(ui::mrOk);
    EXPECT_FALSE(ed->execute(p2, &r4));
    EXPECT_EQ(ui::Responder::instance().log().back().text,
              "Tageditor mit Aktion aufgerufen, aber keine Gruppe und Wertung übergeben!");
}

// "Löschen" on a tag that cannot be removed says so and keeps the window's values.
TEST_F(TageditorWindow, FailedTagRemovalIsReported)
{
    TempDir d;
    std::string p = make_tagged_mp3(d, "gone.mp3");
    run(p, nullptr, [&](TTageditor &e) {
        ASSERT_EQ(unlink(p.c_str()), 0);
        ui::Responder::instance().answer_message(ui::mrYes);
        ui::Responder::instance().answer_message(ui::mrOk);
        e.btnloeschesimpletag->click();
        EXPECT_EQ(ui::Responder::instance().log().back().text.rfind(
                      "Der Tag konnte nicht gelöscht werden", 0),
                  0u)
            << ui::Responder::instance().log().back().text;
        EXPECT_EQ(e.id3v1titel->text(), "Alter Titel");
        EXPECT_TRUE(e.Tab_TagAbwaertskompatibel->tab_visible());
        e.Abbruch->click();
    });
}

TEST_F(TageditorWindow, CoverAddAndExportNeverReplaces)
{
    TempDir d;
    std::string p = make_tagged_mp3(d, "c.mp3");
    std::string jpg = tagtest::make_jpeg(d, "new.jpg", 16, 16);
    std::string taken = d.file("taken.png");
    write_file(taken, "keep me");
    auto &r = ui::Responder::instance();
    run(p, nullptr, [&](TTageditor &e) {
        r.answer_files({jpg});
        r.answer_modal([](ui::Form &f) {
            auto &c = static_cast<TTagEditorCoverDlg &>(f);
            c.cbxPictureType->select(4);
            c.btnOk->click();
        });
        e.btnCoverhinzufuegen->click();
        EXPECT_EQ(e.cbxCover->items(), (std::vector<std::string>{"Cover (front)", "Cover (back)"}));
        EXPECT_EQ(e.cbxCover->item_index(), 1);
        ASSERT_NE(e.coverpicture(), nullptr);
        e.cbxCover->select(0);
        r.answer_files({taken});
        r.answer_message(ui::mrOk);
        e.btnCoverspeichernunter->click();
        EXPECT_EQ(r.log().back().text,
                  "Datei existiert bereits, bitte wählen Sie einen anderen Namen");
        r.answer_files({d.file("export.png")});
        e.btnCoverspeichernunter->click();
        e.Ok->click();
    });
    EXPECT_EQ(read_file(taken), "keep me");
    EXPECT_EQ(read_file(d.file("export.png")).substr(1, 3), "PNG");
    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p, 1));
    ASSERT_EQ(t.getcovers().size(), 2u);
    EXPECT_EQ(t.getcovers()[1].picturetype, 4);
    std::string frames = mutagen_frames(p);
    EXPECT_NE(frames.find("APIC:"), std::string::npos) << frames;
}

TEST_F(TageditorWindow, TabButtonsFillSwapAndCopy)
{
    TempDir d;
    ASSERT_EQ(mkdir(d.file("Best Of").c_str(), 0755), 0);
    std::string p = d.file("Best Of/Jay-Z - Song-Title.mp3");
    tagtest::make_mp3_cbr(p, 0.3);
    run(p, nullptr, [&](TTageditor &e) {
        e.btnDateinameZuTagAdvanced->click();
        EXPECT_EQ(e.id3v2artist->text(), "Jay");
        EXPECT_EQ(e.id3v2titel->text(), "Z  SongTitle");
        e.btntauschenadvanced->click();
        EXPECT_EQ(e.id3v2artist->text(), "Z  SongTitle");
        EXPECT_EQ(e.id3v2titel->text(), "Jay");
        e.btnAlbzuTagadvanced->click();
        EXPECT_EQ(e.id3v2album->text(), "Best Of");
        type(e.id3v2jahr, "1999");
        e.id3v2typ->set_text("alternrock");
        e.id3v2kommentar->set_text("erste Zeile\nzweite Zeile");
        e.ID3v2ID3v1->click();
        EXPECT_EQ(e.id3v1titel->text(), "Jay");
        EXPECT_EQ(e.id3v1album->text(), "Best Of");
        EXPECT_EQ(e.id3v1jahr->text(), "1999");
        EXPECT_EQ(e.ID3v1typ->text(), "Alt. Rock");
        EXPECT_EQ(e.id3v1kommentar->text(), "erste Zeile");
        e.dateinameid3v1Click(e.btnDateinameZuTagSimple);
        e.btntauschentagsimple->click();
        EXPECT_EQ(e.id3v1titel->text(), "Jay");
        e.ID3v1typ->select(static_cast<int>(vx::tags::genrelistindex("Drum & Bass")));
        e.ID3v1ID3v2->click();
        EXPECT_EQ(e.id3v2typ->text(), "Drum & Base");
        EXPECT_EQ(e.id3v2kommentar->text(), "erste Zeile");
        e.id3v2kommentar->set_text("");
        e.ID3v2ID3v1->click();
        EXPECT_EQ(e.id3v1kommentar->text(), "");
        e.Abbruch->click();
    });
}

// A file whose comments all have descriptions (another program's data, as id3v2 -c and
// iTunes leave them): the comment field is empty; typing a comment adds a plain one (ffprobe's
// "comment"), appending to it and clearing it change only that one; the described comments stay
// byte for byte and read the same to mutagen and ffprobe.
TEST_F(TageditorWindow, TheCommentFieldIsThePlainComment)
{
    TempDir d;
    const std::string p = d.file("c.mp3");
    tagtest::make_mp3_cbr(p, 0.5);
    python(R"(
import sys
from mutagen.id3 import ID3, COMM, TIT2
t = ID3()
t.add(TIT2(encoding=1, text=['Titel']))
t.add(COMM(encoding=1, lang='deu', desc='Beschr', text=['Ein Kommentar']))
t.add(COMM(encoding=0, lang='eng', desc='iTunSMPB', text=[' 00000000 00000210 000007C8']))
t.save(sys.argv[1], v2_version=3)
)",
           {p});
    const std::vector<std::string> described = tagtest::id3v2_frames(p, "COMM");
    const std::string others = tagtest::comments_outside(p);
    ASSERT_EQ(others,
              "COMM:Beschr:deu deu 'Beschr' ['Ein Kommentar']\n"
              "COMM:iTunSMPB:eng eng 'iTunSMPB' [' 00000000 00000210 000007C8']\n"
              "TAG:iTunSMPB= 00000000 00000210 000007C8\n"
              "TAG:Beschr=Ein Kommentar\n");
    struct Round {
        std::string shown, now, outside;
    } rounds[] = {
        {"", "Neu",
         "COMM::deu deu '' ['Neu']\n" + others.substr(0, others.find("TAG:")) +
             "TAG:comment=Neu\n" + others.substr(others.find("TAG:"))},
        {"Neu", "Neu neu",
         "COMM::deu deu '' ['Neu neu']\n" + others.substr(0, others.find("TAG:")) +
             "TAG:comment=Neu neu\n" + others.substr(others.find("TAG:"))},
        {"Neu neu", "", others},
    };
    for (const Round &r : rounds) {
        SCOPED_TRACE("\"" + r.shown + "\" to \"" + r.now + "\"");
        run(p, nullptr, [&](TTageditor &e) {
            EXPECT_EQ(e.id3v2kommentar->text(), r.shown);
            gtk_text_buffer_set_text(gtk_text_view_get_buffer(e.id3v2kommentar->view()),
                                     r.now.c_str(), -1);
            e.Ok->click();
        });
        EXPECT_TRUE(exceptions.empty());
        EXPECT_EQ(tagtest::comments_outside(p), r.outside);
        const std::vector<std::string> after = tagtest::id3v2_frames(p, "COMM");
        for (const std::string &f : described)
            EXPECT_NE(std::find(after.begin(), after.end(), f), after.end()) << "changed";
        EXPECT_EQ(after.size(), described.size() + (r.now.empty() ? 0 : 1));
    }
}

TEST_F(TageditorWindow, ALongNameScrolls)
{
    TempDir d;
    std::string folder = d.file(std::string(120, 'f'));
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string p = folder + "/" + std::string(100, 'n') + ".txt";
    write_file(p, "x");
    run(p, nullptr, [&](TTageditor &e) {
        EXPECT_TRUE(e.scrolltimer->enabled());
        // The timer may have stepped already on a busy machine: the text shown is the name and
        // its gap turned by some steps, and each step turns it by one character.
        e.scrolltimer->set_enabled(false);
        const std::string whole = p + "     ***     ";
        const std::string shown = e.scrollname->caption();
        ASSERT_EQ(shown.size(), whole.size());
        EXPECT_NE((whole + whole).find(shown), std::string::npos) << shown;
        e.scrolltimerTimer(e.scrolltimer);
        EXPECT_EQ(e.scrollname->caption(), shown.substr(1) + shown.substr(0, 1));
        e.scrolltimer->set_enabled(true);
        e.Abbruch->click();
    });
    EXPECT_FALSE(ed->scrolltimer->enabled());
}

// An ID3v2.4 tag in UTF-8 is read and written back as ID3v2.3 without losing its text; a WAV
// file shows its stream data and its RIFF texts, which are read only.
TEST_F(TageditorWindow, Id3v24AndWav)
{
    TempDir d;
    std::string mp3 = d.file("v24.mp3");
    tagtest::make_mp3_cbr(mp3, 0.5);
    python(R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TDRC
t = ID3()
t.add(TIT2(encoding=3, text='Grüße'))
t.add(TPE1(encoding=3, text='Ωmega'))
t.add(TDRC(encoding=3, text='2001'))
t.save(sys.argv[1], v2_version=4)
)",
           {mp3});
    run(mp3, nullptr, [&](TTageditor &e) {
        EXPECT_EQ(e.id3v2titel->text(), "Grüße");
        EXPECT_EQ(e.id3v2artist->text(), "Ωmega");
        EXPECT_EQ(e.Tag2typvers->caption().rfind("ID3v2.4", 0), 0u) << e.Tag2typvers->caption();
        type(e.id3v2album, "Album");
        e.Ok->click();
    });
    std::string frames = mutagen_frames(mp3);
    EXPECT_NE(frames.find("TIT2 = Grüße"), std::string::npos) << frames;
    EXPECT_NE(frames.find("TPE1 = Ωmega"), std::string::npos) << frames;
    EXPECT_NE(frames.find("TALB = Album"), std::string::npos) << frames;
    tagtest::expect_decodes(mp3);

    std::string wav = d.file("w.wav");
    tagtest::ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-metadata", "title=Welle", "-c:a",
                     "pcm_s16le", wav});
    std::string before = read_file(wav);
    run(wav, nullptr, [&](TTageditor &e) {
        EXPECT_EQ(e.HI_samplingrate->caption(), "44100 Hz");
        EXPECT_EQ(e.HI_mode->caption(), "1 Channels");
        EXPECT_EQ(e.HI_Spieldauer->caption(), "00:01");
        EXPECT_EQ(e.id3v2titel->text(), "Welle");
        EXPECT_FALSE(e.Tab_TagAbwaertskompatibel->tab_visible());
        e.cb_wertungeinaus->click();  // a change
        e.Ok->click();
    });
    EXPECT_EQ(read_file(wav), before) << "a tag without write access stays as it is";
}

// "Scannen" reads the media information again in full and leaves the tag fields, the rating
// and the groups as the user sees them; the next OK writes them.
TEST_F(TageditorWindow, ScanKeepsWhatTheUserSees)
{
    TempDir d;
    std::string p = make_rated_mp3(d, "scan.mp3", 3, "Alt/Weg");
    run(p, nullptr, [&](TTageditor &e) {
        type(e.id3v2titel, "Neu");
        e.mp3gruppenwahl->set_text("Dazu");
        e.gr_hinzf->click();
        e.trwertung->user_set_position(4);
        e.dateiscannen->click();
        EXPECT_TRUE(e.enabled());
        EXPECT_NE(e.HI_Bitrate->caption().find("(Scan)"), std::string::npos)
            << e.HI_Bitrate->caption();
        EXPECT_EQ(e.DI_dateityp->caption(), ".MP3 (Audio)");
        EXPECT_NE(e.DI_dateigroesse->caption().find(" MB"), std::string::npos);
        EXPECT_NE(e.DI_Dateidatum->caption().find('.'), std::string::npos);
        EXPECT_EQ(e.id3v2titel->text(), "Neu");
        EXPECT_TRUE(e.cb_wertungeinaus->checked());
        EXPECT_TRUE(e.trwertung->enabled());
        EXPECT_EQ(e.trwertung->position(), 4);
        EXPECT_EQ(e.getfilegroups(), "Alt/Weg/Dazu");
        EXPECT_TRUE(e.gb_wertung->enabled());
        e.Ok->click();
    });
    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p, 0));
    EXPECT_EQ(t.gettitle(), "Neu");
    EXPECT_EQ(t.getrating(), 4);
    EXPECT_EQ(t.getgroups(), "Alt/Weg/Dazu");
}

// A rename that would change the extension is refused: the tags follow the file's format,
// so OK afterwards writes Vorbis comments into the FLAC file, never an ID3v2 tag.
TEST_F(TageditorWindow, RenameKeepsTheFormat)
{
    TempDir d;
    std::string p = d.file("a.flac");
    tagtest::make_flac(p, 0.3);
    std::string audio = tagtest::flac_audio(read_file(p));
    RTagEditExt rec;
    auto &r = ui::Responder::instance();
    run(p, &rec, [&](TTageditor &e) {
        r.answer_message(ui::mrNo);  // no name from the tag
        r.answer_query(std::string("x.mp3"));
        r.answer_message(ui::mrOk);
        e.aendern->click();
        EXPECT_NE(r.log().back().text.find("Die Dateiendung kann hier nicht geändert werden"),
                  std::string::npos)
            << r.log().back().text;
        EXPECT_EQ(e.loadedfile(), p);
        r.answer_message(ui::mrNo);
        r.answer_query(std::string("b.FLAC"));
        e.aendern->click();
        EXPECT_EQ(e.loadedfile(), d.file("b.FLAC"));
        type(e.id3v2titel, "Titel");
        e.Ok->click();
        EXPECT_FALSE(e.showing()) << r.log().back().text;
        if (e.showing()) e.Abbruch->click();
    });
    EXPECT_FALSE(vxtest::file_exists(d.file("x.mp3")));
    EXPECT_EQ(rec.newfilename, d.file("b.FLAC"));
    std::string f = read_file(d.file("b.FLAC"));
    EXPECT_EQ(f.substr(0, 4), "fLaC");
    EXPECT_EQ(tagtest::flac_audio(f), audio);
    std::string tags = tagtest::run_ok({"metaflac", "--export-tags-to=-", d.file("b.FLAC")});
    EXPECT_NE(tags.find("TITLE=Titel"), std::string::npos) << tags;
}

// Several values in one text frame are shown apart and stay separate values when only another
// field is edited; values typed apart in the field are written as separate values.
TEST_F(TageditorWindow, MultiValueFieldsStaySeparate)
{
    TempDir d;
    std::string p = d.file("multi.mp3");
    tagtest::make_mp3_cbr(p, 0.3);
    python(R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TCON
t = ID3()
t.add(TIT2(encoding=3, text='Alt'))
t.add(TPE1(encoding=3, text=['Artist A', 'Artist B']))
t.add(TCON(encoding=3, text=['Rock', 'Jazz']))
t.save(sys.argv[1], v2_version=4)
)",
           {p});
    const char *values = R"(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
for k in ('TIT2', 'TPE1', 'TCON'):
    print(k, repr(t[k].text))
)";
    run(p, nullptr, [&](TTageditor &e) {
        EXPECT_EQ(e.id3v2artist->text(), "Artist A; Artist B");
        EXPECT_EQ(e.id3v2typ->text(), "Rock; Jazz");
        type(e.id3v2titel, "Neu");
        e.Ok->click();
    });
    EXPECT_EQ(python(values, {p}),
              "TIT2 ['Neu']\nTPE1 ['Artist A', 'Artist B']\nTCON ['Rock', 'Jazz']\n");
    run(p, nullptr, [&](TTageditor &e) {
        EXPECT_EQ(e.id3v2artist->text(), "Artist A; Artist B");
        type(e.id3v2artist, "Artist A; Artist C; AC/DC");
        e.Ok->click();
    });
    EXPECT_EQ(python(values, {p}),
              "TIT2 ['Neu']\nTPE1 ['Artist A', 'Artist C', 'AC/DC']\nTCON ['Rock', 'Jazz']\n");
}

// Every file of the corpus (made by other programs' tools), loaded in the window with only its
// title changed and saved, keeps everything else as other readers see it: every frame, comment
// and picture, the ID3v1 block and the audio. The title read as one value (holding "; ") stays
// one value, an empty FLAC title goes with the old one, a 2.4 date shows as the year and
// becomes 2.3 frames. A second save with a multi-value field edited writes its values apart.
TEST_F(TageditorWindow, TitleOnlySaveKeepsEverythingElse)
{
    TempDir d;
    for (const tagtest::CorpusFile &f : tagtest::make_tag_corpus(d)) {
        SCOPED_TRACE(f.name);
        const std::string title = f.flac ? "TITLE" : "TIT2";
        const std::vector<std::string> view = tagtest::outside_view(f, title);
        const std::string v1 = tagtest::corpus_id3v1(f);
        const std::string audio = tagtest::corpus_audio(f);
        run(f.path, nullptr, [&](TTageditor &e) {
            EXPECT_EQ(e.id3v2titel->text(), tagtest::kCorpusTitle);
            EXPECT_EQ(e.id3v2artist->text(), tagtest::kCorpusArtist);
            EXPECT_EQ(e.id3v2typ->text(), tagtest::kCorpusGenre);
            EXPECT_EQ(e.id3v2jahr->text(), f.flac ? "" : "2001");
            type(e.id3v2titel, "New title");
            e.Ok->click();
        });
        EXPECT_TRUE(exceptions.empty());
        EXPECT_EQ(tagtest::outside_view(f, title), view);
        EXPECT_EQ(tagtest::corpus_id3v1(f), v1);
        EXPECT_EQ(tagtest::corpus_audio(f), audio) << "the audio bytes changed";
        if (!f.flac) {
            // Only frames and encodings ID3v2.3 has (2.4-only frames readers take as they are
            // aside).
            EXPECT_EQ(python(R"(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1], translate=False)
print(t.version, sorted({f.FrameID for f in t.values()} & {'TDRC', 'TDOR', 'TIPL', 'TMCL'}),
      sorted({int(f.encoding) for f in t.values() if hasattr(f, 'encoding')} - {0, 1}))
)",
                             {f.path}),
                      "(2, 3, 0) [] []\n");
        }
        run(f.path, nullptr, [&](TTageditor &e) {
            EXPECT_EQ(e.id3v2jahr->text(), f.flac ? "" : "2001");
            type(e.id3v2titel, tagtest::kCorpusTitle + " neu");
            e.Ok->click();
        });
        EXPECT_EQ(tagtest::outside_view(f, title), view);
        const char *values = f.flac ? R"(
import sys
from mutagen.flac import FLAC
t = FLAC(sys.argv[1])
print(t['TITLE'], t['ARTIST'])
)"
                                    : R"(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
print(t['TIT2'].text, t['TPE1'].text)
)";
        EXPECT_EQ(python(values, {f.path}), "['Prelude; Fuge neu'] ['Artist A', 'Artist B']\n");

        run(f.path, nullptr, [&](TTageditor &e) {
            type(e.id3v2artist, "Artist A; Artist C; AC/DC");
            e.Ok->click();
        });
        EXPECT_EQ(python(values, {f.path}),
                  "['Prelude; Fuge neu'] ['Artist A', 'Artist C', 'AC/DC']\n");
        EXPECT_EQ(tagtest::corpus_id3v1(f), v1);
        EXPECT_EQ(tagtest::corpus_audio(f), audio);
        if (f.flac) tagtest::expect_flac_valid(f.path);
        else tagtest::expect_decodes(f.path);
    }
}

// Files whose extended tag cannot be saved (not read whole, more frames or pictures than a tag
// is written with, an M4A, a read-only file): OK after an edit of both tags explains it, the
// window stays open, and the file is byte for byte as it was: the simple tag was not written
// either.
TEST_F(TageditorWindow, ARefusedSaveLeavesTheFileAsItWas)
{
    TempDir d;
    for (const tagtest::RefusedFile &f : tagtest::make_refused_corpus(d)) {
        SCOPED_TRACE(f.name);
        const std::string before = read_file(f.path);
        run(f.path, nullptr, [&](TTageditor &e) {
            ui::Responder::instance().answer_message(ui::mrOk);
            type(e.id3v2titel, "Neu");
            type(e.id3v1titel, "Neu");
            e.Ok->click();
            EXPECT_TRUE(e.showing()) << "the window stays open after the refusal";
            e.Abbruch->click();
        });
        EXPECT_TRUE(exceptions.empty());
        EXPECT_TRUE(read_file(f.path) == before) << "the file changed";
        std::vector<std::string> messages;
        for (const auto &r : ui::Responder::instance().log())
            if (r.kind == "message") messages.push_back(r.text);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("Die Datei bleibt unverändert."), std::string::npos)
            << messages[0];
        // The reason of the extended tag's refusal, unless the simple tag was refused first.
        EXPECT_NE(messages[0].find(f.simplerefused ? "" : f.reason), std::string::npos)
            << messages[0];
        ui::Responder::instance().clear();
    }
}

namespace {

std::vector<std::string> shown_messages()
{
    std::vector<std::string> m;
    for (const auto &r : ui::Responder::instance().log())
        if (r.kind == "message") m.push_back(r.text);
    return m;
}

std::string audio_of(const std::string &path, bool flac)
{
    const std::string b = read_file(path);
    return flac ? tagtest::flac_audio(b) : tagtest::after_id3v2(b);
}

}  // namespace

// The window may stay open for minutes: when another program changes the file between loading
// and OK, OK writes nothing, a box says that another program changed the file since it was read
// and that nothing was written, the window stays open with what the user typed, and the other
// program's change is in the file with the audio as it was.
TEST_F(TageditorWindow, AnotherProgramsChangeSinceLoadingIsNeverOverwritten)
{
    for (const tagtest::OtherProgram &other : tagtest::other_programs()) {
        SCOPED_TRACE(other.what);
        TempDir d;
        const std::string p = d.file(other.flac ? "song.flac" : "song.mp3");
        tagtest::make_titled(p, other.flac);
        const std::string audio = audio_of(p, other.flac);
        std::string changed;
        run(p, nullptr, [&](TTageditor &e) {
            type(e.id3v2titel, "Getippt");
            other.change(p);
            changed = read_file(p);
            ui::Responder::instance().answer_message(ui::mrOk);
            e.Ok->click();
            EXPECT_TRUE(e.showing()) << "the window stays open";
            EXPECT_EQ(e.id3v2titel->text(), "Getippt");
            EXPECT_EQ(e.id3v2artist->text(), "Alte Band");
            e.Abbruch->click();
        });
        EXPECT_TRUE(exceptions.empty());
        const std::vector<std::string> m = shown_messages();
        ASSERT_EQ(m.size(), 1u);
        EXPECT_NE(m[0].find(rsfilechangedsinceread.str()), std::string::npos) << m[0];
        EXPECT_TRUE(read_file(p) == changed) << "the file was written";
        EXPECT_TRUE(other.present(p));
        EXPECT_TRUE(audio_of(p, other.flac) == audio) << "the audio changed";
        EXPECT_EQ(tagtest::folder_entries(d.path()).size(), 1u) << "a temporary file was left";
        ui::Responder::instance().clear();
    }
}

// The window's own changes of the file keep OK working: a removal of the ID3v1 tag with its
// button before OK. A read-only file that another program makes writable after OK refused to
// write it is another program's change: the next OK writes nothing either, and the window keeps
// what was typed.
TEST_F(TageditorWindow, TheWindowsOwnChangesKeepTheFileSaveable)
{
    TempDir d;
    const std::string p = make_tagged_mp3(d, "song.mp3");
    run(p, nullptr, [&](TTageditor &e) {
        ui::Responder::instance().answer_message(ui::mrYes);  // remove the ID3v1 tag
        e.btnloeschesimpletag->click();
        type(e.id3v2titel, "Nach dem Löschen");
        e.Ok->click();
        EXPECT_FALSE(e.showing()) << "the save was refused";
        if (e.showing()) e.Abbruch->click();
    });
    for (const std::string &m : shown_messages())
        EXPECT_EQ(m.find(rssaveerror.str()), std::string::npos) << m;
    EXPECT_EQ(tagtest::mutagen_title(p), "Nach dem Löschen\n");
    ui::Responder::instance().clear();

    const std::string ro = d.file("readonly.flac");
    tagtest::make_titled(ro, true);
    ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
    run(ro, nullptr, [&](TTageditor &e) {
        type(e.id3v2titel, "Beschreibbar");
        ui::Responder::instance().answer_message(ui::mrOk);
        e.Ok->click();
        EXPECT_TRUE(e.showing()) << "a read-only file was written";
        EXPECT_EQ(chmod(ro.c_str(), 0644), 0);
        ui::Responder::instance().answer_message(ui::mrOk);
        if (e.showing()) e.Ok->click();
        EXPECT_TRUE(e.showing()) << "a file changed by another program was written";
        EXPECT_EQ(e.id3v2titel->text(), "Beschreibbar");
        if (e.showing()) e.Abbruch->click();
    });
    const std::vector<std::string> m = shown_messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].find(rsfilechangedsinceread.str()), std::string::npos) << m[0];
    EXPECT_NE(m[1].find(rsfilechangedsinceread.str()), std::string::npos) << m[1];
    EXPECT_NE(tagtest::mutagen_title(ro), "Beschreibbar\n");
}

// "Unicode Tags" unticked: what is typed in Greek, Cyrillic or CJK, alone or beside ISO-8859-1
// letters, arrives as typed (UTF-16 frames, read by mutagen and ffprobe), never as "?"; a value
// ISO-8859-1 holds is written in it, byte for byte as before; the frames nobody edited keep
// their bytes.
TEST_F(TageditorWindow, TypedTextOutsideLatin1ArrivesWithUnicodeOff)
{
    TempDir d;
    const std::string p = make_tagged_mp3(d, "song.mp3");
    std::vector<std::pair<std::string, std::vector<std::string>>> kept;
    for (const char *id : {"TRCK", "TYER", "TCON", "APIC"})
        kept.emplace_back(id, tagtest::id3v2_frames(p, id));
    const std::string title = "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1";
    const std::string artist =
        "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2";
    const std::string album = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
    const std::string comment = "Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC";
    run(p, nullptr, [&](TTageditor &e) {
        if (e.c_unicodetagserzeugen->checked()) e.c_unicodetagserzeugen->click();
        EXPECT_FALSE(e.c_unicodetagserzeugen->checked());
        type(e.id3v2titel, title);
        type(e.id3v2artist, artist);
        type(e.id3v2album, album);
        type(e.Id3v2composer, "M\xC3\xBCller");
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(e.id3v2kommentar->view()),
                                 comment.c_str(), -1);
        e.Ok->click();
        EXPECT_FALSE(e.showing()) << "the save was refused";
        if (e.showing()) e.Abbruch->click();
    });
    EXPECT_TRUE(exceptions.empty());
    EXPECT_EQ(python(R"(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
for k in ('TIT2', 'TPE1', 'TALB', 'TCOM'):
    print(k, int(t[k].encoding), t[k].text[0])
c = t['COMM::deu']
print('COMM', int(c.encoding), repr(c.desc), c.text[0])
)",
                     {p}),
              "TIT2 1 " + title + "\nTPE1 1 " + artist + "\nTALB 1 " + album +
                  "\nTCOM 0 M\xC3\xBCller\nCOMM 1 '' " + comment + "\n");
    EXPECT_EQ(tagtest::run_ok({"ffprobe", "-v", "error", "-show_entries",
                               "format_tags=title,artist,album,composer,comment", "-of",
                               "default=nw=1", p}),
              "TAG:title=" + title + "\nTAG:artist=" + artist + "\nTAG:album=" + album +
                  "\nTAG:composer=M\xC3\xBCller\nTAG:comment=" + comment + "\n");
    EXPECT_EQ(tagtest::id3v2_frames(p, "TCOM"),
              std::vector<std::string>{"TCOM" + tagtest::be32(7) + std::string(2, '\0') +
                                       std::string(1, '\0') + "M\xFCller"});
    for (const auto &[id, frames] : kept)
        EXPECT_EQ(tagtest::id3v2_frames(p, id), frames) << id << " changed";
    tagtest::expect_decodes(p);
}

// After a press whose save was refused, the record says "cancelled" again: "Abbruch" then
// returns result code 0 with empty outputs, as without the refused press (a caller stepping
// through files ends instead of moving on).
TEST_F(TageditorWindow, CancelAfterARefusedSaveReturnsCancelled)
{
    TempDir d;
    const std::string p = d.file("song.mp3");
    for (const bool next : {false, true}) {
        SCOPED_TRACE(next ? "Nächste" : "Ok");
        tagtest::make_titled(p, false);
        RTagEditExt rec;
        rec.navigation = true;
        std::string changed;
        run(p, &rec, [&](TTageditor &e) {
            type(e.id3v2titel, "Getippt");
            tagtest::other_programs()[0].change(p);
            changed = read_file(p);
            ui::Responder::instance().answer_message(ui::mrOk);
            (next ? e.next : e.Ok)->click();
            EXPECT_TRUE(e.showing()) << "the save was not refused";
            EXPECT_EQ(rec.resultcode, 0);
            e.Abbruch->click();
        });
        EXPECT_EQ(rec.resultcode, 0);
        EXPECT_EQ(rec.tagname, "");
        EXPECT_EQ(rec.groupsout, "");
        EXPECT_EQ(rec.ratingout, 0);
        EXPECT_TRUE(read_file(p) == changed) << "the file was written";
        ui::Responder::instance().clear();
    }
}

// A group name typed in the window comes back as typed after reopening, whatever its letters:
// the program's private frame keeps the layout other readers know (an empty owner, "ZENTRIX",
// 0xA1, the rating digit, then the groups), with groups ISO-8859-1 holds in its one byte a
// letter as always, and others in UTF-8 behind a separator that files of the old form never
// carry there. A frame written before reads as before, and a save that leaves the groups alone
// keeps it byte for byte.
TEST_F(TageditorWindow, TypedGroupNamesComeBackAsTyped)
{
    TempDir d;
    // The private frame's data as mutagen reads it: the owner, then the data.
    auto priv = [&](const std::string &p) {
        return python(R"(
import sys
from mutagen.id3 import ID3
for f in ID3(sys.argv[1]).getall('PRIV'):
    print(repr(f.owner), f.data.hex())
)",
                      {p});
    };
    auto hex = [](const std::string &bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
        return out;
    };
    const std::string greek =
        "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC Musik";
    const std::string cjk = "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\xAE\xE9\x9F\xB3\xE6\xA5\xBD";
    const std::string latin1 = "M\xC3\xBCller & S\xC3\xB6hne";
    struct Case {
        const char *what;
        std::vector<std::string> typed;  // group names typed one after the other
        std::string groups;              // the groups read back
        std::string data;                // the private frame's data after the owner's 0x00
    };
    // The data up to the separator before the groups: "ZENTRIX", 0xA1 and the rating 0.
    const std::string own = "ZENTRIX\xA1\x30";
    const Case cases[] = {
        {"Greek", {greek}, greek, own + "\x03" + greek},
        {"CJK", {cjk}, cjk, own + "\x03" + cjk},
        {"ISO-8859-1", {latin1}, latin1, own + "\xA1M\xFCller & S\xF6hne"},
        {"ISO-8859-1 beside Greek",
         {latin1, greek},
         latin1 + "/" + greek,
         own + "\x03" + latin1 + "/" + greek},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = make_tagged_mp3(d, "song" + std::to_string(++n) + ".mp3");
        RTagEditExt rec;
        run(p, &rec, [&](TTageditor &e) {
            for (const std::string &g : c.typed) {
                e.mp3gruppenwahl->set_text(g);
                e.gr_hinzf->click();
            }
            e.Ok->click();
            EXPECT_FALSE(e.showing()) << "the save was refused";
            if (e.showing()) e.Abbruch->click();
        });
        EXPECT_EQ(rec.groupsout, c.groups);
        EXPECT_EQ(priv(p), "'' " + hex(c.data) + "\n");
        RTagEditExt again;
        run(p, &again, [&](TTageditor &e) {
            for (size_t i = 0; i < c.typed.size(); ++i) {
                EXPECT_EQ(e.mp3gruppen->cell(0, static_cast<int>(i)), c.typed[i]);
                EXPECT_EQ(e.mp3gruppen->cell(1, static_cast<int>(i)), "[D]");
            }
            EXPECT_EQ(e.getfilegroups(), c.groups);
            e.Abbruch->click();
        });
        TAdvancedTag a;
        ASSERT_TRUE(a.readfromfile(p, 0)) << a.getlasterror();
        EXPECT_EQ(a.getgroups(), c.groups);
        tagtest::expect_decodes(p);
    }
    EXPECT_TRUE(exceptions.empty());

    // Frames of the old form, written before (one byte a letter after 0xA1), read as they always
    // did, also where those bytes would make UTF-8 or what an older save made of a Greek name;
    // a title saved beside them keeps the frame as it was.
    struct Old {
        std::string stored;  // the groups' bytes after 0xA1
        std::string groups;  // as read
    };
    const Old olds[] = {
        {"Rock/Pop \xFC", "Rock/Pop \xC3\xBC"},
        {"Caf\xC3\xA9", "Caf\xC3\x83\xC2\xA9"},
        {"\x95\xBB\xBB\xB7\xBD\xB9\xBA\xAC Musik",
         "\xC2\x95\xC2\xBB\xC2\xBB\xC2\xB7\xC2\xBD\xC2\xB9\xC2\xBA\xC2\xAC Musik"},
    };
    for (const Old &o : olds) {
        SCOPED_TRACE(o.groups);
        const std::string p = make_tagged_mp3(d, "old" + std::to_string(++n) + ".mp3");
        python(R"(
import sys
from mutagen.id3 import ID3, PRIV
t = ID3(sys.argv[1])
t.add(PRIV(owner='', data=bytes.fromhex(sys.argv[2])))
t.save(sys.argv[1], v2_version=3)
)",
               {p, hex("ZENTRIX\xA1\x33\xA1" + o.stored)});
        const std::vector<std::string> before = tagtest::id3v2_frames(p, "PRIV");
        ASSERT_EQ(before.size(), 1u);
        run(p, nullptr, [&](TTageditor &e) {
            EXPECT_EQ(e.getfilegroups(), o.groups);
            type(e.id3v2titel, "Neu");
            e.Ok->click();
            EXPECT_FALSE(e.showing()) << "the save was refused";
            if (e.showing()) e.Abbruch->click();
        });
        EXPECT_EQ(tagtest::id3v2_frames(p, "PRIV"), before);
        TAdvancedTag a;
        ASSERT_TRUE(a.readfromfile(p, 0)) << a.getlasterror();
        EXPECT_EQ(a.gettitle(), "Neu");
        EXPECT_EQ(a.getgroups(), o.groups);
        EXPECT_EQ(a.getrating(), 3);
    }
    EXPECT_TRUE(exceptions.empty());
}
