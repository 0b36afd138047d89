// Forms under Xvfb: layouts and binding, align pass, modal results, close handling, embedded
// pages freeing themselves, calls from workers, exceptions in handlers, posted messages.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/messagesink.h"
#include "tests/platform/uitest.h"

namespace {

using vxtest::UiTest;

// The layout splits the 400 x 300 form into pnlTop (the top 40) and pnlClient (the rest). btnOk
// sits 10 from the panel's right and bottom edges (400 - 310 - 80 = 10, 260 - 220 - 30 = 10), and
// edName sits 10 from both sides (400 - 10 - 380 = 10). Each handler name here must match a name
// registered in TTestForm's Binding.
const char *kLayout = R"({
  "class": "TTestForm", "name": "TestForm", "Caption": "Test", "Width": 400, "Height": 300,
  "BorderStyle": "bsSizeable", "OnCloseQuery": "FormCloseQuery", "OnClose": "FormClose",
  "children": [
    {"type": "TPanel", "name": "pnlTop", "Align": "alTop", "Height": 40},
    {"type": "TPanel", "name": "pnlClient", "Align": "alClient", "Width": 400, "Height": 260,
     "children": [
       {"type": "TButton", "name": "btnOk", "Caption": "&OK", "Left": 310, "Top": 220,
        "Width": 80, "Height": 30, "Anchors": ["akRight", "akBottom"], "ModalResult": "mrOk",
        "OnClick": "btnOkClick"},
       {"type": "TEdit", "name": "edName", "Left": 10, "Top": 10, "Width": 380,
        "Anchors": ["akLeft", "akTop", "akRight"], "MaxLength": 5, "OnChange": "edNameChange"}
     ]}
  ]
})";

// Test form whose fields and handlers are wired from kLayout by name; tests steer its close
// handling through allow_close and action, and inject click behaviour through on_click.
class TTestForm : public ui::Form {
public:
    // Stay null until load_json_text fills them through the Binding; a layout without these names
    // fails the load instead.
    ui::Panel *pnlTop = nullptr, *pnlClient = nullptr;
    ui::Button *btnOk = nullptr;
    ui::Edit *edName = nullptr;
    // Counted by btnOkClick and edNameChange so tests can check how often each event fired.
    int clicks = 0, changes = 0;
    // Read by FormCloseQuery, so a test can make the form refuse to close.
    bool allow_close = true;
    // Copied into the close action by FormClose; Free makes the form free itself after closing.
    ui::CloseAction action = ui::CloseAction::Hide;
    std::function<void()> on_click;

    explicit TTestForm(ui::Component *owner, const char *layout = kLayout) : ui::Form(owner)
    {
        // Every field and handler must be registered before load_json_text, because the load
        // resolves layout names against this Binding and throws on any it lacks.
        ui::Binding b;
        b.field("pnlTop", pnlTop).field("pnlClient", pnlClient).field("btnOk", btnOk);
        b.field("edName", edName);
        b.on("btnOkClick", this, &TTestForm::btnOkClick);
        b.on("edNameChange", this, &TTestForm::edNameChange);
        b.on("FormCloseQuery", this, &TTestForm::FormCloseQuery);
        b.on("FormClose", this, &TTestForm::FormClose);
        load_json_text(layout, b);
    }
    // The count is raised before on_click runs, so a click is counted even when on_click throws.
    void btnOkClick(ui::Component *)
    {
        ++clicks;
        if (on_click) on_click();
    }
    void edNameChange(ui::Component *) { ++changes; }
    // OnCloseQuery signature: the bool passed by reference decides whether the close goes ahead.
    void FormCloseQuery(ui::Component *, bool &can) { can = allow_close; }
    void FormClose(ui::Component *, ui::CloseAction &a) { a = action; }
};

// The form's class name, name and caption come from the layout. btnOk is owned by the form but
// parented by pnlClient, so ownership and nesting are kept apart.
TEST_F(UiTest, LayoutBindsComponentsAndHandlers)
{
    auto *f = ui::app().create_form<TTestForm>();
    EXPECT_EQ(std::string(f->class_name()), "TTestForm");
    EXPECT_EQ(f->name(), "TestForm");
    EXPECT_EQ(f->caption(), "Test");
    EXPECT_EQ(f->btnOk->owner(), f);
    EXPECT_EQ(f->btnOk->parent(), f->pnlClient);
    EXPECT_EQ(f->find_component("BTNOK"), f->btnOk);  // names compare without case
    // Four components are owned by the form: pnlTop, pnlClient, btnOk and edName; nested children
    // still count because the form owns them.
    EXPECT_EQ(f->component_count(), 4);
    EXPECT_EQ(ui::app().find_form("TestForm"), f);
}

// Each malformed layout must make construction throw a LayoutError whose text contains the
// expected fragment, and no object may be left behind.
TEST_F(UiTest, LayoutMismatchesFailLoudly)
{
    struct Case {
        const char *layout, *error;
    } cases[] = {
        {R"({"class":"T","name":"F","children":[{"type":"TNoSuch","name":"x"}]})",
         "unknown component type TNoSuch"},
        {R"({"class":"T","name":"F","children":[{"type":"TButton","name":"btnOk","Colour":"x"}]})",
         "unknown property \"Colour\""},
        {R"({"class":"T","name":"F","children":[{"type":"TButton","name":"btnOk","OnClick":"Nope"}]})",
         "handler \"Nope\" is not bound"},
        {R"({"class":"T","name":"F","children":[{"type":"TButton","name":"btnOk","OnClick":"FormCloseQuery"}]})",
         "wrong signature"},
        {R"({"class":"T","name":"F","children":[{"type":"TButton","name":"btnOk","OnNothing":"btnOkClick"}]})",
         "has no event OnNothing"},
        {R"({"class":"T","name":"F","children":[{"type":"TLabel","name":"btnOk"}]})",
         "is a TLabel"},
        {R"({"class":"T","name":"F","children":[]})", "\"btnOk\" is not in the layout"},
        {R"({"class":"T","name":"F","children":[{"type":"TButton","name":"btnOk"},{"type":"TButton","name":"btnOk"}]})",
         "duplicate name btnOk"},
        {R"({"class":"T","name":"F","children":[{"type":"TButton","name":"btnOk","PopupMenu":"pm"}]})",
         "no component pm"},
        {R"({"class":"T","name":"F","children":[{"type":"TButton","name":"btnOk","Width":"wide"}]})",
         "integer expected"},
        {R"({"class":"T","name":"F","children":[{"type":"TButton","name":"btnOk","Align":"alMiddle"}]})",
         "is not one of"},
        {R"({"class":"T","name":"F","children":[{"type":"TImageList","name":"il","Stock":["gtk-kein-bild"]}]})",
         "unknown stock icon \"gtk-kein-bild\""},
        {R"({"class":"T","name":"F","children":[{"type":"TLabel","name":"btnOk","Font":{"Underline":1}}]})",
         "true or false expected"},
        {R"({"class":"T", "name": )", "parse"},
    };
    // Binds only btnOk, btnOkClick and FormCloseQuery, so the cases can name unbound handlers,
    // unknown fields and mismatched signatures.
    struct Small : ui::Form {
        ui::Button *btnOk = nullptr;
        explicit Small(const char *layout) : ui::Form(nullptr)
        {
            ui::Binding b;
            b.field("btnOk", btnOk);
            b.handler<void(ui::Component *)>("btnOkClick", [](ui::Component *) {});
            // Has the OnCloseQuery signature; the case that puts it on OnClick must fail with a
            // wrong-signature error.
            b.handler<void(ui::Component *, bool &)>("FormCloseQuery",
                                                     [](ui::Component *, bool &) {});
            load_json_text(layout, b);
        }
    };
    for (auto &c : cases) {
        std::string msg;
        Small *made = nullptr;
        try {
            // If the constructor throws, the assignment never happens and made stays null.
            made = new Small(c.layout);
        } catch (const ui::LayoutError &e) {
            msg = e.what();
        }
        EXPECT_EQ(made, nullptr) << c.layout;
        // Runs whether or not construction failed; when it failed, made is null here.
        ui::free_component(made);
        EXPECT_NE(msg.find(c.error), std::string::npos) << c.layout << " -> " << msg;
    }
}

// A form whose creation fails is torn down by the exception, its class's members first: its
// OnDestroy handler must not run on them.
TEST_F(UiTest, AFormThatFailsToLoadGetsNoOnDestroy)
{
    // Static because a local struct's member function cannot capture locals; it records each
    // OnDestroy call.
    static std::vector<std::string> destroyed;
    struct Failing : ui::Form {
        // A member of the derived class; it is destroyed before the Form base runs, so an
        // OnDestroy fired from the base would read a dead string.
        std::string label = "Failing";
        explicit Failing(const char *layout) : ui::Form(nullptr)
        {
            ui::Binding b;
            b.on("FormDestroy", this, &Failing::FormDestroy);
            // The second case fails after loading succeeds, from the OnCreate handler, and this
            // must still skip OnDestroy.
            b.handler<void(ui::Component *)>(
                "FormCreate", [](ui::Component *) { throw std::runtime_error("OnCreate failed"); });
            load_json_text(layout, b);
        }
        void FormDestroy(ui::Component *) { destroyed.push_back(label); }
    };
    const char *cases[] = {
        R"({"class":"T","name":"F","OnDestroy":"FormDestroy","children":[{"type":"TNoSuch","name":"x"}]})",
        R"({"class":"T","name":"F","OnDestroy":"FormDestroy","OnCreate":"FormCreate"})",
    };
    for (const char *layout : cases) {
        Failing *made = nullptr;
        // The exception escapes the constructor before the assignment, so made keeps its null
        // value.
        EXPECT_ANY_THROW(made = new Failing(layout)) << layout;
        EXPECT_EQ(made, nullptr);
    }
    EXPECT_TRUE(destroyed.empty());
    // A form that was made gets its OnDestroy when freed.
    ui::free_component(new Failing(R"({"class":"T","name":"F","OnDestroy":"FormDestroy"})"));
    EXPECT_EQ(destroyed, std::vector<std::string>{"Failing"});
}

// Checks alignment and anchoring: after a resize, the aligned panels fill the new space and
// anchored controls keep their edge distances.
TEST_F(UiTest, AlignAndAnchorsFollowTheFormSize)
{
    auto *f = ui::app().create_form<TTestForm>();
    EXPECT_EQ(f->pnlTop->bounds_rect().right, 400);
    EXPECT_EQ(f->pnlClient->top(), 40);
    EXPECT_EQ(f->pnlClient->height(), 260);
    EXPECT_EQ(f->btnOk->left(), 310);
    // The form grows to 500 x 400, so pnlClient becomes 500 x 360. btnOk then sits at 500 - 10 -
    // 80 = 410 across and 360 - 10 - 30 = 320 down, and edName widens to 500 - 10 - 10 = 480.
    f->set_bounds(0, 0, 500, 400);
    EXPECT_EQ(f->pnlTop->width(), 500);
    EXPECT_EQ(f->pnlClient->width(), 500);
    EXPECT_EQ(f->pnlClient->height(), 360);
    // Right/bottom anchored: same distance to the edges.
    EXPECT_EQ(f->btnOk->left(), 410);
    EXPECT_EQ(f->btnOk->top(), 320);
    EXPECT_EQ(f->btnOk->width(), 80);
    // Left and right anchored: grows with the panel.
    EXPECT_EQ(f->edName->width(), 480);
    // A hidden top-aligned panel takes no space, so the client panel moves up to 0 and takes the
    // full height of 400.
    f->pnlTop->hide();
    EXPECT_EQ(f->pnlClient->top(), 0);
    EXPECT_EQ(f->pnlClient->height(), 400);
}

TEST_F(UiTest, ModalResultFromAButtonClick)
{
    auto *f = ui::app().create_form<TTestForm>();
    // The queued answer runs once the modal loop has started; clicking btnOk uses the button's
    // ModalResult of mrOk to end the loop.
    ui::Responder::instance().answer_modal([](ui::Form &form) {
        auto *t = static_cast<TTestForm *>(&form);
        t->btnOk->click();
    });
    EXPECT_EQ(f->show_modal(), ui::mrOk);
    EXPECT_EQ(f->clicks, 1);
    // Ending the modal loop also hides the form.
    EXPECT_FALSE(f->showing());
}

TEST_F(UiTest, ModalCloseQueryAndWindowClose)
{
    auto *f = ui::app().create_form<TTestForm>();
    // The close query refuses once: the form stays open until the next try.
    f->allow_close = false;
    // The click asks to close with mrOk, but FormCloseQuery refuses, so the modal result goes back
    // to mrNone and the loop keeps running.
    ui::Responder::instance().answer_modal([](ui::Form &form) {
        auto *t = static_cast<TTestForm *>(&form);
        t->btnOk->click();
        // The next step runs after the modal loop has seen the refused close.
        ui::add_idle([t] {
            // Returning false from the idle callback below makes it run only once.
            EXPECT_TRUE(t->showing());
            EXPECT_EQ(t->modal_result(), ui::mrNone);
            t->allow_close = true;
            // The window manager's close button.
            GdkEvent *ev = gdk_event_new(GDK_DELETE);
            // Builds a delete event like the one the window manager sends. The window is
            // referenced because freeing the event drops one reference.
            ev->any.window = GDK_WINDOW(
                g_object_ref(gtk_widget_get_window(GTK_WIDGET(t->window()))));
            gtk_main_do_event(ev);
            gdk_event_free(ev);
            return false;
        });
    });
    // A close through the window's own close button ends the modal loop with mrCancel.
    EXPECT_EQ(f->show_modal(), ui::mrCancel);
}

TEST_F(UiTest, UnansweredModalFormClosesWithCancel)
{
    auto *f = ui::app().create_form<TTestForm>();
    // With no answer queued, the modal form closes with mrCancel and the responder counts one
    // unanswered call; clear() then empties that record.
    EXPECT_EQ(f->show_modal(), ui::mrCancel);
    EXPECT_EQ(ui::Responder::instance().unanswered(), 1);
    ui::Responder::instance().clear();
}

TEST_F(UiTest, EmbeddedPageFreesItselfInItsOwnHandler)
{
    auto *host = ui::app().create_form<TTestForm>();
    host->show();
    // The page is owned by the host's client panel, which is why find_component on that panel
    // finds it under the layout's form name.
    auto *page = new TTestForm(host->pnlClient);
    bool destroyed = false;
    page->OnDestroy = [&](ui::Component *) { destroyed = true; };
    page->set_border_style(ui::BorderStyle::None);
    page->set_parent(host->pnlClient);
    page->set_align(ui::Align::Client);
    page->show();
    EXPECT_EQ(page->parent(), host->pnlClient);
    EXPECT_EQ(page->width(), host->pnlClient->width());
    EXPECT_EQ(host->pnlClient->find_component("TestForm"), page);
    page->action = ui::CloseAction::Free;
    // The page closes itself from inside its own click handler with action Free. Its destruction
    // must wait until the click has returned.
    page->on_click = [page] { page->close(); };
    page->btnOk->click();
    // Gone from the panel at once, freed from the idle loop.
    EXPECT_FALSE(destroyed);
    // Closing with Free unregisters the page from the panel at once, but destroyed stays false
    // until the idle loop frees it.
    EXPECT_EQ(host->pnlClient->find_component("TestForm"), nullptr);
    EXPECT_TRUE(std::find(host->pnlClient->controls().begin(), host->pnlClient->controls().end(),
                          page) == host->pnlClient->controls().end());
    EXPECT_TRUE(wait_for([&] { return destroyed; }));
    // Once the page is freed, the application lists only the host form.
    EXPECT_EQ(ui::app().forms().size(), 1u);
}

TEST_F(UiTest, ExceptionInAClickHandlerReachesTheApplication)
{
    auto *f = ui::app().create_form<TTestForm>();
    // The throw escapes the click handler; it is caught and recorded in the fixture's exceptions
    // list rather than unwinding through the toolkit.
    f->on_click = [] { throw std::runtime_error("kaputt"); };
    f->btnOk->click();
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_EQ(exceptions[0], "kaputt");
    f->on_click = nullptr;
    f->btnOk->click();
    // Two clicks are counted, including the one that threw, because btnOkClick counts before it
    // calls on_click; clearing on_click adds no second exception.
    EXPECT_EQ(f->clicks, 2);
    EXPECT_EQ(exceptions.size(), 1u);
}

TEST_F(UiTest, WorkerCallsAreServedWhileModalDialogsRun)
{
    auto *f = ui::app().create_form<TTestForm>();
    std::atomic<int> served{0};
    std::thread worker;
    // A modal form: the worker's blocking call runs inside its loop.
    ui::Responder::instance().answer_modal([&](ui::Form &form) {
        // sync_call blocks the worker until the main thread has run the closure, so it can only
        // finish if the modal loop keeps serving main-thread calls.
        worker = std::thread([&] {
            ui::app().sync_call([&] {
                EXPECT_TRUE(ui::app().is_main_thread());
                ++served;
            });
        });
        // The answer callback itself runs on the main thread, so wait_for must keep the loop
        // running for served to reach 1.
        EXPECT_TRUE(wait_for([&] { return served == 1; }));
        form.set_modal_result(ui::mrOk);
    });
    EXPECT_EQ(f->show_modal(), ui::mrOk);
    worker.join();
    // A real message box (GTK's own dialog loop).
    std::thread worker2;
    // answer_live receives the real dialog widget, so the worker's call is served inside the
    // dialog's own loop.
    ui::Responder::instance().answer_live([&](GtkWidget *dlg) {
        worker2 = std::thread([&] { ui::app().sync_call([&] { ++served; }); });
        EXPECT_TRUE(wait_for([&] { return served == 2; }));
        // The mrNo value is used directly as the dialog response, and message_dlg returns that
        // same value.
        gtk_dialog_response(GTK_DIALOG(dlg), ui::mrNo);
    });
    // The expected result is mrNo, which comes from the response sent inside the answer_live
    // callback.
    EXPECT_EQ(ui::message_dlg("Weiter?", ui::MsgDlgType::Confirmation, ui::mbYesNo), ui::mrNo);
    worker2.join();
    // An exception of the call is rethrown in the worker.
    bool rethrown = false;
    // The closure throws on the main thread; sync_call rethrows the same exception in the calling
    // worker, where the catch below sees it.
    std::thread w3([&] {
        try {
            ui::app().sync_call([] { throw std::runtime_error("x"); });
        } catch (const std::runtime_error &) {
            rethrown = true;
        }
    });
    EXPECT_TRUE(wait_for([&] { return rethrown; }));
    w3.join();
}

TEST_F(UiTest, LibraryMessagesBecomeBoxesOnTheMainThread)
{
    // Called from the main thread, the box is logged at once; the \n\r pair is reduced to a single
    // \n.
    vx::show_warning("Tabelle defekt\n\rZeile 2");
    // The worker is joined before the checks, yet its message is still missing from the log until
    // the main loop runs the posted box.
    std::thread([] { vx::show_message(vx::MsgKind::Error, "vom Arbeiter"); }).join();
    auto &log = ui::Responder::instance().log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].caption, "Warnung");
    EXPECT_EQ(log[0].text, "Tabelle defekt\nZeile 2");
    EXPECT_TRUE(wait_for([&] { return log.size() == 2; }));
    EXPECT_EQ(log[1].caption, "Fehler");
    EXPECT_EQ(log[1].text, "vom Arbeiter");
    ui::Responder::instance().clear();
}

TEST_F(UiTest, PostedMessagesReachLiveFormsOnly)
{
    auto *f = ui::app().create_form<TTestForm>();
    auto *g = ui::app().create_form<TTestForm>();
    std::vector<int> got;
    f->OnMessage = [&](ui::Component *, int msg, std::intptr_t w, std::intptr_t) {
        got.push_back(msg + static_cast<int>(w));
    };
    bool g_got = false;
    g->OnMessage = [&](ui::Component *, int, std::intptr_t, std::intptr_t) { g_got = true; };
    // post_message queues the message; the handler receives msg and w, so f records one more than
    // the posted number.
    ui::app().post_message(f, 2025, 1);
    ui::app().post_message(g, 2025);
    // g is freed while its message is still queued; the message must be dropped rather than
    // delivered to the freed form.
    ui::free_component(g);
    // Nothing has been delivered yet, because posting does not run the handler synchronously.
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(wait_for([&] { return got.size() == 1; }));
    EXPECT_EQ(got[0], 2026);
    pump();
    EXPECT_FALSE(g_got);
}

TEST_F(UiTest, BoxesQueriesAndFileDialogsTakeQueuedAnswers)
{
    // Queued answers are used up in order, one per dialog call, and each call is added to the
    // responder's log.
    auto &r = ui::Responder::instance();
    r.answer_message(ui::mrYes);
    EXPECT_EQ(ui::message_dlg("Löschen?", ui::MsgDlgType::Confirmation, ui::mbYesNo), ui::mrYes);
    r.answer_query("neu");
    std::string v = "alt";
    EXPECT_TRUE(ui::input_query("Name", "Neuer Name:", v));
    EXPECT_EQ(v, "neu");
    r.answer_query(std::nullopt);
    // A cancelled query returns false and leaves v holding its previous value.
    EXPECT_FALSE(ui::input_query("Name", "Neuer Name:", v));
    EXPECT_EQ(v, "neu");
    r.answer_files({"/tmp/a.mp3", "/tmp/b.mp3"});
    ui::OpenDialog od(nullptr);
    od.multi_select = true;
    // With multi_select set, execute fills files with both answers and sets filename to the first.
    EXPECT_TRUE(od.execute());
    EXPECT_EQ(od.files.size(), 2u);
    EXPECT_EQ(od.filename, "/tmp/a.mp3");
    r.answer_files({});
    std::string dir;
    // An empty answer list counts as cancelling the directory dialog.
    EXPECT_FALSE(ui::select_directory("Wählen", "/tmp", dir));
    r.answer_files({"/tmp/x/"});
    EXPECT_TRUE(ui::select_directory("Wählen", "/tmp", dir));
    // The trailing slash of the answer is removed from the returned directory.
    EXPECT_EQ(dir, "/tmp/x");
    // The six log entries are one message box, two queries, one open dialog and two directory
    // dialogs, so index 5 is a directory entry.
    ASSERT_EQ(r.log().size(), 6u);
    EXPECT_EQ(r.log()[0].caption, "Bestätigung");
    EXPECT_EQ(r.log()[0].kind, "message");
    EXPECT_EQ(r.log()[5].kind, "directory");
}

TEST_F(UiTest, RealMessageBoxShowsButtonsInOrder)
{
    std::vector<std::string> labels;
    ui::Responder::instance().answer_live([&](GtkWidget *dlg) {
        // The buttons from left to right as they are shown.
        ui::app().process_messages();
        // process_messages lets GTK lay out the buttons first; without it their allocations would
        // not yet show their final x positions.
        GtkWidget *area = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
        GList *kids = gtk_container_get_children(GTK_CONTAINER(area));
        std::vector<std::pair<int, std::string>> shown;
        for (GList *l = kids; l; l = l->next) {
            GtkAllocation a;
            gtk_widget_get_allocation(GTK_WIDGET(l->data), &a);
            shown.emplace_back(a.x, gtk_button_get_label(GTK_BUTTON(l->data)));
        }
        g_list_free(kids);
        // Sorting the pairs by x puts the labels in the left-to-right order in which they are
        // shown.
        std::sort(shown.begin(), shown.end());
        for (auto &s : shown) labels.push_back(s.second);
        gtk_dialog_response(GTK_DIALOG(dlg), ui::mrAbort);
    });
    int r = ui::message_dlg("Text", ui::MsgDlgType::Warning, ui::mbAbort | ui::mbYes | ui::mbOK);
    EXPECT_EQ(r, ui::mrAbort);
    // The expected order is yes, OK, abort, even though the flags were given as abort, yes, OK.
    EXPECT_EQ(labels, (std::vector<std::string>{"_Ja", "_OK", "_Abbrechen"}));
}

TEST_F(UiTest, TimerTicksUntilDisabled)
{
    auto *f = ui::app().create_form<TTestForm>();
    auto *t = new ui::Timer(f);
    t->set_interval(5);
    int ticks = 0;
    // The handler disables its own timer on the third tick; the pump() below checks that no later
    // tick arrives.
    t->OnTimer = [&](ui::Component *) {
        if (++ticks == 3) t->set_enabled(false);
    };
    EXPECT_TRUE(wait_for([&] { return ticks == 3; }));
    pump();
    EXPECT_EQ(ticks, 3);
}

}  // namespace
