// The option dialogs of the duplicate searches, as real windows under Xvfb: their values after
// creation, values kept across closing and reopening (and never written to a file), their own
// buttons, and a look at each window that no text is cut off or covered. With VX_SCREENSHOTS
// naming a folder, a picture of each dialog is written there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/multicoreadapter_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "duplicates/engine/afpmemory_unit.h"
#include "duplicates/windows/zusatzoptionen_autowahl_unit.h"
#include "duplicates/windows/zusatzoptionen_dateienignorieren_unit.h"
#include "duplicates/windows/zusatzoptionen_doppeltesuchenaehnliche_unit.h"
#include "duplicates/windows/zusatzoptionen_doppeltesuchenafp_unit.h"
#include "duplicates/windows/zusatzoptionen_kopienfinden_unit.h"
#include "tests/platform/uitest.h"
#include "windowkit/verzeichniswahl_simple_unit.h"

namespace {

namespace fs = std::filesystem;

// Lists every entry below dir, descending into subfolders, as full path strings in the order the
// iterator yields them. A missing dir makes the iterator throw std::filesystem::filesystem_error,
// so callers pass folders that exist.
std::vector<std::string> folder_entries(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().string());
    return names;
}

// Returns nullptr when no component is named "b_ok" or it is not a Button. The callers click the
// result without a check, so each dialog they close this way must have that button.
ui::Button *okbutton(ui::Form &f) { return dynamic_cast<ui::Button *>(f.find_component("b_ok")); }

// Each test gets five freshly made dialogs, with the program's write path pointed at a temporary
// folder for the length of the test.
class OptionDialogs : public vxtest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // Without a display the base class skips the test, and every dialog pointer stays nullptr.
        if (IsSkipped()) return;
        // The previous write path is kept so that TearDown can put it back.
        saved_ = startpfad_write;
        // Anything the dialogs would store lands in config. ChangesLastUntilTheProgramEnds expects
        // it to stay empty, and the reset test finds the fingerprint store there.
        startpfad_write = config.path();
        ResetLastDirectory();
        // Made in the order the program makes them at start.
        autowahl = new Tzusatzoptionen_autowahl(ui::app().root());
        aehnliche = new TZusatzoptionen_doppeltesuchenaehnliche(ui::app().root());
        afp = new TZusatzoptionen_doppeltesuchenafp(ui::app().root());
        kopien = new Tzusatzoptionen_kopienfinden(ui::app().root());
        ignorieren = new Tzusatzoptionen_dateienignorieren(ui::app().root());
    }
    void TearDown() override
    {
        // The write path is restored only with a display. Otherwise SetUp returned before saving
        // it, and saved_ would hold nothing worth writing back.
        UiTest::TearDown();
        if (!vxtest::g_have_display) return;
        startpfad_write = saved_;
        ResetLastDirectory();
    }
    // Gives the five dialogs in creation order, for the checks that walk all of them.
    std::vector<ui::Form *> dialogs() const
    {
        return {autowahl, aehnliche, afp, kopien, ignorieren};
    }

    // The temporary folder used as the write path, and also the home of the fingerprint store and
    // its Backup folder.
    vxtest::TempDir config;
    Tzusatzoptionen_autowahl *autowahl = nullptr;
    TZusatzoptionen_doppeltesuchenaehnliche *aehnliche = nullptr;
    TZusatzoptionen_doppeltesuchenafp *afp = nullptr;
    Tzusatzoptionen_kopienfinden *kopien = nullptr;
    Tzusatzoptionen_dateienignorieren *ignorieren = nullptr;

private:
    // The write path as it was before SetUp replaced it.
    std::string saved_;
};

TEST_F(OptionDialogs, ValuesAfterCreation)
{
    // The thread sliders default to their maximum, which is the CPU count. It is never below 1,
    // even if mcacpucount() reports 0 or less.
    const int n = std::max<int32_t>(1, mcacpucount());
    // Booleans and enums are widened to int, so a check box reads as 1 or 0 and every row compares
    // the same way.
    struct Row {
        const char *what;
        int actual, expected;
    };
    // The layouts hold other values (100 %, 10 threads, a list entry, the other radio button):
    // the creation handlers set these.
    const Row rows[] = {
        {"afp: stored fingerprints used", afp->gespeicherteafpsverwenden(), 1},
        {"afp: fresh analysis", afp->c_gespeicherteafpsnichtverwenden->checked(), 0},
        {"afp: audio threshold", afp->proz_audio(), 85},
        {"afp: audio threshold minimum", afp->e_proz_audio->min_value(), 75},
        {"afp: audio threshold maximum", afp->e_proz_audio->max_value(), 100},
        {"afp: image threshold", afp->proz_image(), 95},
        {"afp: image threshold minimum", afp->e_proz_image->min_value(), 75},
        {"afp: image threshold maximum", afp->e_proz_image->max_value(), 100},
        {"afp: threads minimum", afp->trThreads->min(), 1},
        {"afp: threads maximum", afp->trThreads->max(), n},
        {"afp: threads", afp->threads(), n},
        {"similar: match", aehnliche->proz(), 90},
        {"similar: match minimum", aehnliche->e_proz->min_value(), 75},
        {"similar: match maximum", aehnliche->e_proz->max_value(), 100},
        {"similar: tags used", aehnliche->tagsverwenden(), 1},
        {"similar: tags not used", aehnliche->c_tagsnichtverwenden->checked(), 0},
        {"similar: size limit KB", aehnliche->mingr(), 3},
        {"similar: size limit bytes", static_cast<int>(aehnliche->mingrbytes()), 3072},
        {"similar: size limit minimum", aehnliche->e_mingr->min_value(), 1},
        {"similar: size limit maximum", aehnliche->e_mingr->max_value(), 2048},
        {"similar: threads minimum", aehnliche->trThreads->min(), 1},
        {"similar: threads maximum", aehnliche->trThreads->max(), n},
        {"similar: threads", aehnliche->threads(), n},
        {"copies: contents compared", kopien->c_inhaltpruefen->checked(), 1},
        {"copies: whole content", kopien->c_inhalt_vollst->checked(), 1},
        {"copies: without tags", kopien->c_inhalt_ohnetags->checked(), 0},
        {"copies: mode", static_cast<int>(kopien->modus()), static_cast<int>(Tkopienmodus::inhalt)},
        {"copies: threads minimum", kopien->trThreads->min(), 1},
        {"copies: threads maximum", kopien->trThreads->max(), n},
        {"copies: threads", kopien->threads(), n},
        {"auto: preferred list", autowahl->verz_bevorzugt->count(), 0},
        {"auto: rather-not list", autowahl->verz_moeglichstnicht->count(), 0},
        {"auto: never list", autowahl->verz_nicht->count(), 0},
        {"exclusion: stays on top", ignorieren->form_style() == ui::FormStyle::StayOnTop, 1},
    };
    // Each row is checked on its own, and a mismatch names the row through its label.
    for (const Row &r : rows) EXPECT_EQ(r.actual, r.expected) << r.what;

    // Twelve word fields: nine filled by default and the last three empty. The exclusion test
    // later fills field 11.
    const RExclude words{"Various",  "Track",     "Artist",  "Audiotrack", "Title", "Titel",
                         "untitled", "unbekannt", "unknown", "",           "",      ""};
    EXPECT_EQ(ignorieren->words(), words);

    const std::pair<ui::Form *, const char *> captions[] = {
        {afp, "Einstellungen Inhaltsanalyse"},
        {aehnliche, "Einstellungen zur Duplikatsuche"},
        {ignorieren, "Dateien ausschließen"},
        {kopien, "Einstellungen zum Auffinden von Dateikopien"},
        {autowahl, "Einstellungen zur automatischen Auswahl"},
    };
    // Each window title is checked against its exact German text.
    for (const auto &[form, caption] : captions) EXPECT_EQ(form->caption(), caption);
    EXPECT_EQ(aehnliche->e_proz->hint(), "Mindestübereinstimmung in Prozent");
    EXPECT_EQ(autowahl->h1->hint(), "Hinzufügen eines bevorzugten Löschverzeichnisses");

    // The first instance of each is the one the pages show.
    EXPECT_EQ(Zusatzoptionen_doppeltesuchenafp, afp);
    EXPECT_EQ(Zusatzoptionen_doppeltesuchenaehnliche, aehnliche);
    EXPECT_EQ(zusatzoptionen_kopienfinden, kopien);
    EXPECT_EQ(zusatzoptionen_dateienignorieren, ignorieren);
    EXPECT_EQ(zusatzoptionen_autowahl, autowahl);
}

// Each dialog is changed by hand, closed with "Ok" and shown again: the changes are still
// there, and nothing was written into the configuration folder.
TEST_F(OptionDialogs, ChangesLastUntilTheProgramEnds)
{
    // This is the folder the stubbed directory choice returns in the "auto" case.
    vxtest::TempDir chosen;
    auto &r = ui::Responder::instance();
    // show opens a dialog modally through the same function the pages use. change and check both
    // run inside the open modal dialog.
    struct Case {
        const char *name;
        std::function<void()> show, change, check;
    };
    const Case cases[] = {
        {"afp", showzusatzoptionenafp,
         [&] {
             afp->c_gespeicherteafpsnichtverwenden->click();
             afp->e_proz_audio->user_set_value(77);
             afp->e_proz_image->user_set_value(100);
             afp->trThreads->user_set_position(1);
         },
         [&] {
             EXPECT_FALSE(afp->gespeicherteafpsverwenden());
             EXPECT_EQ(afp->proz_audio(), 77);
             EXPECT_EQ(afp->proz_image(), 100);
             EXPECT_EQ(afp->threads(), 1);
         }},
        {"similar", showzusatzoptionenaehnliche,
         [&] {
             aehnliche->e_proz->user_set_value(75);
             aehnliche->c_tagsnichtverwenden->click();
             aehnliche->e_mingr->user_set_value(2048);
             aehnliche->trThreads->user_set_position(1);
         },
         [&] {
             EXPECT_EQ(aehnliche->proz(), 75);
             EXPECT_FALSE(aehnliche->tagsverwenden());
             EXPECT_EQ(aehnliche->mingrbytes(), 2048 * 1024);
             EXPECT_EQ(aehnliche->threads(), 1);
         }},
        {"copies", showzusatzoptionenkopienfinden,
         [&] {
             kopien->c_inhalt_ohnetags->click();
             kopien->trThreads->user_set_position(1);
         },
         [&] {
             EXPECT_EQ(kopien->modus(), Tkopienmodus::ohnetags);
             EXPECT_EQ(kopien->threads(), 1);
         }},
        {"exclusion", showzusatzoptionendateienignorieren,
         [&] {
             // Field 0 is cleared and field 11, empty by default, is filled. This shows that an
             // empty field is kept as empty and does not fall back to its default.
             ignorieren->E[0]->set_text("");
             ignorieren->E[11]->set_text("Karaoke");
         },
         [&] {
             RExclude w = ignorieren->words();
             EXPECT_EQ(w[0], "");
             // Field 1 was not touched and must keep its default.
             EXPECT_EQ(w[1], "Track");
             EXPECT_EQ(w[11], "Karaoke");
         }},
        {"auto", showzusatzoptionenautowahl,
         [&] {
             // The next directory choice answers with chosen. Button h3 adds it to the "never"
             // list, and the stored entry gains a trailing "/".
             r.answer_files({chosen.path()});
             autowahl->h3->click();
         },
         [&] { EXPECT_EQ(autowahl->nicht(), std::vector<std::string>{chosen.path() + "/"}); }},
    };
    // Every dialog is opened twice. The first opening applies the changes, and the second runs the
    // checks, so the values are read only after the dialog was closed with Ok and reopened.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &step : {c.change, c.check}) {
            bool ran = false;
            // The callback runs once the dialog is modal. ran proves that show really opened it,
            // and the Ok click ends the modal loop so that show returns.
            r.answer_modal([&](ui::Form &f) {
                step();
                ran = true;
                okbutton(f)->click();
            });
            c.show();
            EXPECT_TRUE(ran);
        }
    }
    // Every dialog must be closed again after its two openings.
    for (ui::Form *f : dialogs()) EXPECT_FALSE(f->showing()) << f->name();
    // An empty config folder means the changes lived only in memory.
    EXPECT_EQ(folder_entries(config.path()), std::vector<std::string>{});
}

// A page may show a dialog that was not made at start (or was freed): it is made then, owned
// by the application, and does not take the place of the main window.
TEST_F(OptionDialogs, ADialogNotMadeAtStartIsMadeWhenShown)
{
    // Freeing the dialog must also clear the global pointer the pages use, which the next line
    // asserts.
    ui::free_component(kopien);
    // The fixture pointer is cleared too, so nothing uses the freed object.
    kopien = nullptr;
    ASSERT_EQ(zusatzoptionen_kopienfinden, nullptr);
    ui::Form *main = ui::app().main_form();
    // Without an answer the modal dialog would never close and show would not return.
    ui::Responder::instance().answer_modal([](ui::Form &f) { okbutton(f)->click(); });
    showzusatzoptionenkopienfinden();
    ASSERT_NE(zusatzoptionen_kopienfinden, nullptr);
    // The new instance is taken over as the fixture's dialog.
    kopien = zusatzoptionen_kopienfinden;
    EXPECT_EQ(kopien->owner(), ui::app().root());
    EXPECT_EQ(ui::app().main_form(), main);
    // A dialog made this late starts with the same default mode as one made at start.
    EXPECT_EQ(kopien->modus(), Tkopienmodus::inhalt);
}

// Numbers typed into a spin edit and never confirmed (no Enter, the focus still there) count
// once the window is closed, whichever way it is closed.
TEST_F(OptionDialogs, TypedNumbersCountWhenTheWindowCloses)
{
    struct Case {
        const char *name;
        ui::Form *form;
        ui::SpinEdit *edit;
        int typed;
        std::function<void(ui::Form &)> close;
    };
    // Closing with the Ok button and closing the window itself are both covered.
    auto ok = [](ui::Form &f) { okbutton(f)->click(); };
    auto window = [](ui::Form &f) { f.close(); };
    // Each typed value lies inside the edit's range, for example 1000 within 1..2048 KB or 76
    // within 75..100 %.
    const Case cases[] = {
        {"afp audio, Ok", afp, afp->e_proz_audio, 80, ok},
        {"afp image, window closed", afp, afp->e_proz_image, 76, window},
        {"similar match, window closed", aehnliche, aehnliche->e_proz, 99, window},
        {"similar size, Ok", aehnliche, aehnliche->e_mingr, 1000, ok},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ui::Responder::instance().answer_modal([&](ui::Form &f) {
            // The text is written straight into the GTK entry, past the spin edit's own setter.
            // The number is therefore only typed and not yet confirmed when the window closes.
            gtk_entry_set_text(GTK_ENTRY(c.edit->widget()), std::to_string(c.typed).c_str());
            c.close(f);
        });
        c.form->show_modal();
        EXPECT_EQ(c.edit->value(), c.typed);
    }
}

TEST_F(OptionDialogs, CopiesModeFollowsTheCheckBoxAndTheRadioButtons)
{
    struct Row {
        bool contents, withouttags;
        Tkopienmodus expected;
    };
    // Once the content check is off, the mode is groessen whichever radio button is set.
    const Row rows[] = {
        {true, false, Tkopienmodus::inhalt},
        {true, true, Tkopienmodus::ohnetags},
        {false, false, Tkopienmodus::groessen},
        {false, true, Tkopienmodus::groessen},
    };
    for (const Row &row : rows) {
        kopien->c_inhaltpruefen->set_checked(row.contents);
        (row.withouttags ? kopien->c_inhalt_ohnetags : kopien->c_inhalt_vollst)->set_checked(true);
        EXPECT_EQ(kopien->c_inhalt_vollst->checked(), !row.withouttags);
        // The two booleans are streamed so that a failure shows which row failed.
        EXPECT_EQ(kopien->modus(), row.expected) << row.contents << row.withouttags;
    }
}

TEST_F(OptionDialogs, AutoChoiceListsTakeChosenDirectoriesAndAreEmptiedOneByOne)
{
    vxtest::TempDir a, b, c;
    auto &r = ui::Responder::instance();
    // a is given without a trailing slash and b with one. Both end up with exactly one "/" in the
    // list.
    r.answer_files({a.path()});
    autowahl->h1->click();
    r.answer_files({b.path() + "/"});
    autowahl->h1->click();
    // An empty answer stands for a cancelled directory dialog.
    r.answer_files({});  // the directory dialog cancelled: nothing is added
    autowahl->h2->click();
    r.answer_files({c.path()});
    autowahl->h3->click();
    // A folder already in the preferred list is still taken into the "rather not" list, so one
    // folder may sit in two lists.
    r.answer_files({a.path()});
    autowahl->h2->click();

    EXPECT_EQ(autowahl->bevorzugt(), (std::vector<std::string>{a.path() + "/", b.path() + "/"}));
    EXPECT_EQ(autowahl->moeglichstnicht(), std::vector<std::string>{a.path() + "/"});
    EXPECT_EQ(autowahl->nicht(), std::vector<std::string>{c.path() + "/"});

    // l1 empties the preferred list as a whole and leaves the other two lists untouched.
    autowahl->l1->click();
    EXPECT_TRUE(autowahl->bevorzugt().empty());
    EXPECT_EQ(autowahl->moeglichstnicht().size(), 1u);
    autowahl->l2->click();
    autowahl->l3->click();
    EXPECT_TRUE(autowahl->moeglichstnicht().empty());
    EXPECT_TRUE(autowahl->nicht().empty());
}

// Moving the focus to "Nein" warns; the window getting the focus back (after the warning box
// itself) does not warn again, so the box cannot come back in a loop.
TEST_F(OptionDialogs, TagsOffWarnsWhenTheFocusMovesToNein)
{
    auto &r = ui::Responder::instance();
    ui::RadioButton *nein = aehnliche->c_tagsnichtverwenden;
    vxtest::FocusByTest focus;
    aehnliche->show();
    // Focus events are faked only after the window is mapped, so that GTK delivers them to a real
    // window.
    ASSERT_TRUE(wait_for([&] { return gtk_widget_get_mapped(GTK_WIDGET(aehnliche->window())); }));
    // The window is told it has the focus, as a window manager would.
    vxtest::window_focus(aehnliche, true);
    // Focus moving between other controls gives no message.
    aehnliche->e_mingr->set_focus();
    pump();
    EXPECT_TRUE(r.log().empty());

    // The answer is queued before the focus moves, because the warning box is modal and would
    // otherwise block.
    r.answer_message(ui::mrOk);
    nein->set_focus();
    pump();
    ASSERT_EQ(r.log().size(), 1u);
    EXPECT_EQ(r.log()[0].kind, "message");
    EXPECT_EQ(r.log()[0].text, rschangewarningtags.str());

    // The box took the focus from the window and gave it back to "Nein".
    vxtest::window_focus(aehnliche, false);
    pump();
    vxtest::window_focus(aehnliche, true);
    pump();
    EXPECT_TRUE(nein->focused());
    EXPECT_EQ(r.log().size(), 1u);

    // Leaving "Nein" and coming back warns again. Only the window regaining the focus is kept from
    // warning.
    aehnliche->e_mingr->set_focus();
    pump();
    r.answer_message(ui::mrOk);
    nein->set_focus();
    pump();
    EXPECT_EQ(r.log().size(), 2u);
    // The warning changes nothing by itself.
    EXPECT_TRUE(aehnliche->tagsverwenden());
    aehnliche->hide();
}

TEST_F(OptionDialogs, ResetMovesTheFingerprintStoreAsideOnlyAfterYes)
{
    auto &r = ui::Responder::instance();
    // The store path is derived from the config folder, so the test works on files it owns.
    const std::string store = TAFPmemory::storepath(config.path());
    const std::string backup = config.file("Backup");

    // No store: an information and nothing else.
    r.answer_message(ui::mrOk);
    afp->b_zuruecksetzen->click();
    ASSERT_EQ(r.log().size(), 1u);
    EXPECT_EQ(r.log()[0].text, rsnodbfile.str());

    // The store's contents are compared byte for byte after the move.
    vxtest::write_file(store, "#AFPINF");
    // Answering No must leave the store in place and create no Backup folder.
    r.answer_message(ui::mrNo);
    afp->b_zuruecksetzen->click();
    ASSERT_EQ(r.log().size(), 2u);
    EXPECT_EQ(r.log()[1].text, rsconfirmationdeletedb.str());
    EXPECT_TRUE(vxtest::file_exists(store));
    EXPECT_FALSE(vxtest::file_exists(backup));

    // After Yes the store is moved and not deleted.
    r.answer_message(ui::mrYes);
    afp->b_zuruecksetzen->click();
    EXPECT_FALSE(vxtest::file_exists(store));
    std::vector<std::string> moved = folder_entries(backup);
    ASSERT_EQ(moved.size(), 1u);
    // rfind(…, 0) == 0 checks the prefix: the backup name begins with the store's name plus
    // ".dbbackup_".
    EXPECT_EQ(fs::path(moved[0]).filename().string().rfind(vafp_memory + ".dbbackup_", 0), 0u);
    // The bytes are unchanged, so the file was moved without being rewritten.
    EXPECT_EQ(vxtest::read_file(moved[0]), "#AFPINF");
}

TEST_F(OptionDialogs, ExclusionWordsAreUpperCasedInTheDialog)
{
    // Field 9 is empty by default. Filling it with a lowercase umlaut checks that characters
    // outside ASCII are uppercased too.
    ignorieren->E[9]->set_text("ärger");
    ignorieren->uppercasewords();
    RExclude w = ignorieren->words();
    EXPECT_EQ(w[0], "VARIOUS");
    EXPECT_EQ(w[7], "UNBEKANNT");
    EXPECT_EQ(w[9], "ÄRGER");
    // An empty field stays empty after uppercasing.
    EXPECT_EQ(w[10], "");
    // The edit itself shows the uppercased text, not only the value that words() returns.
    EXPECT_EQ(ignorieren->E[9]->text(), "ÄRGER");
}

// ---------------------------------------------------------------------------------------------
// How the dialogs look

// Places where a control of the form sticks out of its parent, covers a sibling, or is too
// small for its own text.
std::vector<std::string> layout_faults(ui::Container &parent)
{
    std::vector<std::string> faults;
    const auto &kids = parent.controls();
    // Each pair is tested only once, with j running above i, so an overlap is reported once, under
    // the earlier control's name.
    for (size_t i = 0; i < kids.size(); ++i) {
        ui::Control *c = kids[i];
        // A hidden control is skipped here, and as a sibling it is skipped in the overlap test as
        // well.
        if (!c->visible()) continue;
        const ui::Rect b = c->bounds_rect();
        // Bounds count within the parent's client area. A right edge equal to the client width,
        // for example 200 in a width of 200, still counts as inside.
        if (b.left < 0 || b.top < 0 || b.right > parent.client_width() ||
            b.bottom > parent.client_height())
            faults.push_back(c->name() + " leaves " + parent.name());
        for (size_t j = i + 1; j < kids.size(); ++j) {
            const ui::Rect o = kids[j]->bounds_rect();
            // The comparisons are strict, so neighbours that only share an edge are allowed. With
            // b.right 100 and o.left 100, no overlap is reported.
            if (kids[j]->visible() && b.left < o.right && o.left < b.right && b.top < o.bottom &&
                o.top < b.bottom)
                faults.push_back(c->name() + " covers " + kids[j]->name());
        }
        // Only these three kinds are measured for cut text.
        if (dynamic_cast<ui::CheckBox *>(c) || dynamic_cast<ui::Button *>(c) ||
            dynamic_cast<ui::SpinEdit *>(c)) {
            // The size the widget asks for with its text, not the size it was given.
            GtkRequisition req;
            // The size request is cleared so that GTK reports the text's natural size. It is
            // restored right after, because leaving it cleared would change the layout being
            // checked.
            gtk_widget_set_size_request(c->widget(), -1, -1);
            gtk_widget_size_request(c->widget(), &req);
            gtk_widget_set_size_request(c->widget(), c->width(), c->height());
            // Only the width is compared, so text that is too tall is not reported.
            if (req.width > c->width()) faults.push_back(c->name() + " cuts its text");
        }
        // A container's children are checked against the container itself, and their faults join
        // this list.
        if (auto *sub = dynamic_cast<ui::Container *>(c)) {
            std::vector<std::string> inner = layout_faults(*sub);
            faults.insert(faults.end(), inner.begin(), inner.end());
        }
    }
    return faults;
}

TEST_F(OptionDialogs, NoTextIsCutOrCovered)
{
    for (ui::Form *f : dialogs()) {
        f->show();
        pump();
        EXPECT_EQ(layout_faults(*f), std::vector<std::string>{}) << f->name();
        // A picture is written only when VX_SCREENSHOTS names a folder.
        vxtest::screenshot(f, f->name());
        // Each dialog is closed before the next opens, so no other window overlaps the one being
        // checked.
        f->close();
    }
}

TEST_F(OptionDialogs, EveryLayoutLoads)
{
    // An empty list means every layout loaded. Any entry names a layout that failed.
    EXPECT_EQ(ui::check_all_layouts(), std::vector<std::string>{});
}

}  // namespace
