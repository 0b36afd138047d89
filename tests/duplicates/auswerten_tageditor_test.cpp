// The evaluation window's "Tag-Editor" button opens the tag editor on the selected file; what
// is saved there is in the file, and a file renamed there stays in its group. The editor lives
// while the window is open: its title search reads the fingerprint store as it is when the
// window is opened again.
#include <gtest/gtest.h>

#include "duplicates/engine/afpdecode_unit.h"
#include "duplicates/engine/afpmemory_unit.h"
#include "tageditor/tageditor_fingerprintdlg_unit.h"
#include "tageditor/tageditor_unit.h"
#include "tags/tag_simple_unit.h"
#include "tests/duplicates/afp_fixtures.h"
#include "tests/duplicates/auswerten_fixture.h"

namespace {

std::string make_mp3(const std::string &path, const std::string &title)
{
    auto r = vxtest::run({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "sine=duration=0.5",
                          "-c:a", "libmp3lame", path});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    TSimpleTag t;
    t.tags.title = title;
    EXPECT_TRUE(t.writetofile(path)) << t.lasterror;
    return path;
}

}  // namespace

using vxtest::AuswertenTest;

TEST_F(AuswertenTest, TagEditorButtonEditsTheSelectedFile)
{
    if (!vxtest::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    std::string a = make_mp3(dir.file("a.mp3"), "Erster");
    std::string b = make_mp3(dir.file("b.mp3"), "Zweiter");
    vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}});
    open_at(1);
    select_file(1);
    auto &r = ui::Responder::instance();
    std::string shown, afpfolder;
    r.answer_modal([&](ui::Form &f) {
        auto &e = static_cast<TTageditor &>(f);
        shown = e.loadedfile();
        EXPECT_EQ(e.id3v1titel->text(), "Zweiter");
        EXPECT_FALSE(e.fortschritt->visible());
        EXPECT_FALSE(e.next->enabled());
        gtk_entry_set_text(e.id3v1titel->entry(), "Neu");
        r.answer_message(ui::mrNo);
        r.answer_query(std::string("c.mp3"));
        e.aendern->click();
        e.Ok->click();
    });
    form->btntagedit->click();
    EXPECT_EQ(shown, b);
    ASSERT_NE(form->tageditor, nullptr);
    EXPECT_EQ(form->tageditor->owner(), form);
    TSimpleTag t;
    ASSERT_TRUE(t.readfromfile(dir.file("c.mp3")));
    EXPECT_EQ(t.tags.title, "Neu");
    EXPECT_EQ(ar_doppelt->getcell(0, 1), dir.file("c.mp3"));
    EXPECT_EQ(ar_doppelt->getcell(0, 0), a);
    // The same editor serves the next use.
    TTageditor *first = form->tageditor;
    select_file(0);
    r.answer_modal([&](ui::Form &f) {
        shown = static_cast<TTageditor &>(f).loadedfile();
        static_cast<TTageditor &>(f).Abbruch->click();
    });
    form->btntagedit->click();
    EXPECT_EQ(shown, a);
    EXPECT_EQ(form->tageditor, first);
}

TEST_F(AuswertenTest, TheTitleSearchReadsTheStoreAsItIsWhenTheWindowOpensAgain)
{
    // a and b sound the same, z differently. The store (in the window's configuration folder)
    // first knows only z; b is added while the window is closed.
    std::string a = dir.file("a.wav"), b = dir.file("b.wav"), z = dir.file("z.wav");
    writewav(a, 30, 1);
    writewav(b, 30, 1);
    writewav(z, 30, 2);
    auto addtostore = [&](const std::string &f) {
        TAFPmemory store;
        ASSERT_TRUE(afpdatamemoryvorbereiten(&store, dir.path(), nullptr));
        TAFPDecoder dec;
        RAFP r;
        ASSERT_TRUE(dec.Decode(f, r)) << dec.errortext;
        ASSERT_GE(store.AddEntry(f, r), 0);
    };
    ASSERT_NO_FATAL_FAILURE(addtostore(z));
    vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}});
    auto &r = ui::Responder::instance();
    // Opens the window, runs the title search for a in the tag editor; the files it lists.
    // A search that finds nothing says so in a box.
    auto search = [&](bool findsnothing) {
        std::vector<std::string> listed;
        open_at(1);
        select_file(0);
        r.answer_modal([&](ui::Form &f) {
            auto &e = static_cast<TTageditor &>(f);
            EXPECT_TRUE(e.Erkennen->enabled());
            r.answer_modal([&](ui::Form &d) {
                auto &dlg = static_cast<TTageditorFingerprintDlg &>(d);
                // The search ends with a list, or with the box that it found nothing.
                EXPECT_TRUE(wait_for([&] { return dlg.lbdateien->count() > 0 || !dlg.visible(); }));
                listed = dlg.lbdateien->items();
                if (dlg.visible()) dlg.close();
            });
            if (findsnothing) r.answer_message(ui::mrOk);
            e.Erkennen->click();
            e.Abbruch->click();
        });
        form->btntagedit->click();
        form->btnAbbrechen->click();
        EXPECT_EQ(form->tageditor, nullptr) << "freed when the window closes";
        pump();
        return listed;
    };
    EXPECT_EQ(search(true), std::vector<std::string>{});
    ASSERT_NO_FATAL_FAILURE(addtostore(b));
    EXPECT_EQ(search(false), std::vector<std::string>{b});
}
