// The evaluation window's "Tag-Editor" button opens the tag editor on the selected file; what
// is saved there is in the file, and a file renamed there stays in its group.
#include <gtest/gtest.h>

#include "tageditor/tageditor_unit.h"
#include "tags/tag_simple_unit.h"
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
