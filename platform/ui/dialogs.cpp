/*
 * Builds the layer's modal dialogs on GTK: message boxes, a one-line input query and file choosers
 * for opening, saving and picking a directory. Each entry point first asks the Responder singleton
 * when it is enabled. A matching scripted answer returns at once without a window, and no answer
 * counts as a cancel. A Live answer lets the real dialog run, with its action queued to run inside
 * the dialog's loop (run_dialog). Every button's response id is its modal result, so
 * gtk_dialog_run returns mr values directly, and dialogs are destroyed once it returns.
 */
#include "platform/ui/dialogs.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "platform/resstring.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/props.h"
#include "platform/ui/responder.h"

namespace ui {

namespace {
VX_RESOURCESTRING(rsyes, "dialogs.rsyes", "&Ja");
VX_RESOURCESTRING(rsno, "dialogs.rsno", "&Nein");
VX_RESOURCESTRING(rsok, "dialogs.rsok", "&OK");
VX_RESOURCESTRING(rscancel, "dialogs.rscancel", "Abbrechen");
VX_RESOURCESTRING(rsabort, "dialogs.rsabort", "&Abbrechen");
VX_RESOURCESTRING(rsretry, "dialogs.rsretry", "&Wiederholen");
VX_RESOURCESTRING(rsignore, "dialogs.rsignore", "&Ignorieren");
VX_RESOURCESTRING(rsall, "dialogs.rsall", "&Alle");
VX_RESOURCESTRING(rsnotoall, "dialogs.rsnotoall", "&Nein Alle");
VX_RESOURCESTRING(rsyestoall, "dialogs.rsyestoall", "&Ja Alle");
VX_RESOURCESTRING(rshelp, "dialogs.rshelp", "&Hilfe");
VX_RESOURCESTRING(rsclose, "dialogs.rsclose", "&Schließen");
VX_RESOURCESTRING(rswarning, "dialogs.rswarning", "Warnung");
VX_RESOURCESTRING(rserror, "dialogs.rserror", "Fehler");
VX_RESOURCESTRING(rsinformation, "dialogs.rsinformation", "Information");
VX_RESOURCESTRING(rsconfirmation, "dialogs.rsconfirmation", "Bestätigung");
VX_RESOURCESTRING(rsopen, "dialogs.rsopen", "Öffnen");
VX_RESOURCESTRING(rssave, "dialogs.rssave", "Speichern");
VX_RESOURCESTRING(rsselectdir, "dialogs.rsselectdir", "Verzeichnis wählen");

// Caption for Custom dialogs and show_message; set_application_title replaces it.
std::string g_title = "Vendrolix";

// Fixes the order in which message_box adds buttons, whatever order the caller's flags are in; a
// button appears only when its flag is set in the mask.
const MsgDlgBtn kButtonOrder[] = {mbYes,    mbNo,  mbOK,      mbCancel,   mbAbort, mbRetry,
                                  mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp,  mbClose};

// Window of the form the application names as dialog parent, or nullptr when there is none, so the
// dialog then has no transient parent.
GtkWindow *parent_window()
{
    Form *p = app().dialog_parent();
    return p ? p->window() : nullptr;
}

// Runs a dialog modally: the responder's live action (if any) runs inside its loop.
int run_dialog(GtkWidget *dlg, const std::optional<Responder::Answer> &live)
{
    // The idle is queued before gtk_dialog_run, so it fires once the dialog's nested loop is
    // running. The extra reference keeps dlg alive until the action has run, because the caller
    // destroys the dialog as soon as the run returns.
    if (live && live->live) {
        auto action = live->live;
        g_object_ref(dlg);
        add_idle([dlg, action] {
            action(dlg);
            g_object_unref(dlg);
            return false;
        });
    }
    // Gives the response id of the pressed button, or a GTK response of zero or less, for example
    // when the window is closed.
    return gtk_dialog_run(GTK_DIALOG(dlg));
}
}  // namespace

int button_result(MsgDlgBtn b)
{
    // The result doubles as the button's GTK response id. mbHelp has no result of its own and maps
    // to mrNone, as do values outside the enum.
    switch (b) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    case mbClose: return mrClose;
    case mbHelp: return mrNone;
    }
    return mrNone;
}

// Captions keep the "&" marker; callers convert it with mnemonic_to_gtk before handing it to GTK.
// Values outside the enum give an empty caption.
std::string button_caption(MsgDlgBtn b)
{
    switch (b) {
    case mbYes: return rsyes;
    case mbNo: return rsno;
    case mbOK: return rsok;
    case mbCancel: return rscancel;
    case mbAbort: return rsabort;
    case mbRetry: return rsretry;
    case mbIgnore: return rsignore;
    case mbAll: return rsall;
    case mbNoToAll: return rsnotoall;
    case mbYesToAll: return rsyestoall;
    case mbHelp: return rshelp;
    case mbClose: return rsclose;
    }
    return {};
}

// Custom and values outside the enum fall back to the application title.
std::string dialog_type_caption(MsgDlgType t)
{
    switch (t) {
    case MsgDlgType::Warning: return rswarning;
    case MsgDlgType::Error: return rserror;
    case MsgDlgType::Information: return rsinformation;
    case MsgDlgType::Confirmation: return rsconfirmation;
    case MsgDlgType::Custom: break;
    }
    return g_title;
}

void set_application_title(const std::string &title) { g_title = title; }

int message_dlg(const std::string &text, MsgDlgType type, unsigned buttons)
{
    return message_box(text, dialog_type_caption(type), type, buttons);
}

void show_message(const std::string &text) { message_box(text, g_title, MsgDlgType::Custom, mbOK); }

int message_box(const std::string &text, const std::string &caption, MsgDlgType type,
                unsigned buttons)
{
    // Normalized once, so the responder sees the same text the dialog shows.
    std::string shown = normalize_line_breaks(text);
    std::optional<Responder::Answer> live;
    Responder &r = Responder::instance();
    // With the responder on, a Message answer returns its stored result without a window, no
    // answer counts as mrCancel, and a Live answer is kept for run_dialog.
    if (r.enabled()) {
        auto a = r.take({Responder::Kind::Message, Responder::Kind::Live}, "message", caption,
                        shown);
        if (!a) return mrCancel;
        if (a->kind == Responder::Kind::Message) return a->result;
        live = std::move(a);
    }
    GtkMessageType mt = type == MsgDlgType::Warning        ? GTK_MESSAGE_WARNING
                        : type == MsgDlgType::Error        ? GTK_MESSAGE_ERROR
                        : type == MsgDlgType::Information  ? GTK_MESSAGE_INFO
                        : type == MsgDlgType::Confirmation ? GTK_MESSAGE_QUESTION
                                                           : GTK_MESSAGE_OTHER;
    // The "%s" format keeps any "%" in the message text from being read as a format directive.
    GtkWidget *dlg = gtk_message_dialog_new(parent_window(), GTK_DIALOG_MODAL, mt, GTK_BUTTONS_NONE,
                                            "%s", shown.c_str());
    gtk_window_set_title(GTK_WINDOW(dlg), caption.c_str());
    // An empty mask still leaves a way out: a single OK button.
    if (buttons == 0) buttons = mbOK;
    // Example: buttons = mbNo | mbYes adds Yes first, then No, because the loop walks kButtonOrder
    // rather than the caller's flags.
    for (MsgDlgBtn b : kButtonOrder)
        if (buttons & b)
            gtk_dialog_add_button(GTK_DIALOG(dlg), mnemonic_to_gtk(button_caption(b)).c_str(),
                                  button_result(b));
    gtk_window_set_keep_above(GTK_WINDOW(dlg), TRUE);
    int res = run_dialog(dlg, live);
    gtk_widget_destroy(dlg);
    // Closing the window or any other response of zero or less becomes mrCancel.
    if (res <= 0) res = mrCancel;
    return res;
}

// value is in and out: it is preset in the entry and changed only on OK, or by a Query answer that
// carries a value.
bool input_query(const std::string &caption, const std::string &prompt, std::string &value)
{
    std::optional<Responder::Answer> live;
    Responder &r = Responder::instance();
    if (r.enabled()) {
        auto a = r.take({Responder::Kind::Query, Responder::Kind::Live}, "query", caption, prompt);
        if (!a) return false;
        if (a->kind == Responder::Kind::Query) {
            // A Query answer without a value is treated as a cancel.
            if (!a->value) return false;
            value = *a->value;
            return true;
        }
        live = std::move(a);
    }
    GtkWidget *dlg = gtk_dialog_new_with_buttons(
        caption.c_str(), parent_window(), GTK_DIALOG_MODAL,
        mnemonic_to_gtk(button_caption(mbOK)).c_str(), mrOk,
        mnemonic_to_gtk(button_caption(mbCancel)).c_str(), mrCancel, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dlg), mrOk);
    GtkWidget *area = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
    GtkWidget *label = gtk_label_new(normalize_line_breaks(prompt).c_str());
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
    GtkWidget *entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), value.c_str());
    // Enter in the entry triggers the default response set above, so it acts like pressing OK.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_widget_set_size_request(entry, 300, -1);
    gtk_box_pack_start(GTK_BOX(area), label, FALSE, FALSE, 4);
    gtk_box_pack_start(GTK_BOX(area), entry, FALSE, FALSE, 4);
    gtk_widget_show_all(area);
    int res = run_dialog(dlg, live);
    bool ok = res == mrOk;
    // The text is read before gtk_widget_destroy, which also frees the entry.
    if (ok) value = gtk_entry_get_text(GTK_ENTRY(entry));
    gtk_widget_destroy(dlg);
    return ok;
}

// Splits "name|patterns|name|patterns" into pairs, with patterns separated by ';' and empty ones
// dropped. Example: "Text|*.txt;*.log|All|*" gives ("Text", {"*.txt", "*.log"}) and ("All",
// {"*"}). A trailing name with no pattern part is dropped, and an empty filter yields no pairs.
std::vector<std::pair<std::string, std::vector<std::string>>> parse_filter(const std::string &f)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // The <= keeps the empty piece after a final '|', so an empty pattern part still pairs with
    // its name.
    while (start <= f.size()) {
        size_t bar = f.find('|', start);
        if (bar == std::string::npos) bar = f.size();
        parts.push_back(f.substr(start, bar - start));
        start = bar + 1;
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::vector<std::string> pats;
        size_t s = 0;
        const std::string &p = parts[i + 1];
        while (s <= p.size()) {
            size_t semi = p.find(';', s);
            if (semi == std::string::npos) semi = p.size();
            std::string one = p.substr(s, semi - s);
            if (!one.empty()) pats.push_back(one);
            s = semi + 1;
        }
        out.emplace_back(parts[i], pats);
    }
    return out;
}

// Unknown keys go on to Component::set_property, which is declared to throw LayoutError for names
// it does not know.
void FileDialog::set_property(const std::string &key, const nlohmann::json &v)
{
    using namespace props;
    if (key == "Title") title = to_string(key, v);
    else if (key == "InitialDir") initial_dir = to_string(key, v);
    else if (key == "FileName") filename = to_string(key, v);
    else if (key == "Filter") filter = to_string(key, v);
    else if (key == "FilterIndex") filter_index = to_int(key, v);
    else if (key == "DefaultExt") default_ext = to_string(key, v);
    else if (key == "MultiSelect") multi_select = to_bool(key, v);
    else if (key == "OverwritePrompt") overwrite_prompt = to_bool(key, v);
    else Component::set_property(key, v);
}

// Shared body of the execute() methods: action is a GtkFileChooserAction value and log_kind names
// the request for the responder. files is cleared first, so a cancel leaves it empty, while
// filename keeps its previous value.
bool FileDialog::run(int action, const char *log_kind)
{
    files.clear();
    std::optional<Responder::Answer> live;
    Responder &r = Responder::instance();
    if (r.enabled()) {
        auto a = r.take({Responder::Kind::Files, Responder::Kind::Live}, log_kind, title,
                        initial_dir);
        if (!a) return false;
        if (a->kind == Responder::Kind::Files) {
            // A Files answer with no paths is treated as a cancel.
            if (a->paths.empty()) return false;
            files = a->paths;
            filename = files.front();
            return true;
        }
        live = std::move(a);
    }
    auto act = static_cast<GtkFileChooserAction>(action);
    std::string t = title;
    if (t.empty())
        t = act == GTK_FILE_CHOOSER_ACTION_SAVE            ? rssave.str()
            : act == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? rsselectdir.str()
                                                           : rsopen.str();
    GtkWidget *dlg = gtk_file_chooser_dialog_new(
        t.c_str(), parent_window(), act, mnemonic_to_gtk(button_caption(mbCancel)).c_str(),
        mrCancel,
        act == GTK_FILE_CHOOSER_ACTION_SAVE ? rssave.str().c_str()
                                            : mnemonic_to_gtk(button_caption(mbOK)).c_str(),
        mrOk, nullptr);
    GtkFileChooser *fc = GTK_FILE_CHOOSER(dlg);
    gtk_dialog_set_default_response(GTK_DIALOG(dlg), mrOk);
    gtk_file_chooser_set_local_only(fc, TRUE);
    // Multiple selection is honoured only when opening.
    gtk_file_chooser_set_select_multiple(fc, multi_select && act == GTK_FILE_CHOOSER_ACTION_OPEN);
    gtk_file_chooser_set_do_overwrite_confirmation(fc, overwrite_prompt);
    if (!initial_dir.empty()) gtk_file_chooser_set_current_folder(fc, initial_dir.c_str());
    if (!filename.empty() && act == GTK_FILE_CHOOSER_ACTION_SAVE) {
        // With no '/' in the name, rfind returns npos and npos + 1 wraps to 0, so the whole name
        // is used.
        std::string base = filename.substr(filename.rfind('/') + 1);
        gtk_file_chooser_set_current_name(fc, base.c_str());
    }
    auto filters = parse_filter(filter);
    // filter_index is 1-based: the first filter added is 1. A value that matches no filter, such
    // as 0, leaves GTK's default choice.
    int idx = 1;
    for (auto &[name, pats] : filters) {
        GtkFileFilter *ff = gtk_file_filter_new();
        gtk_file_filter_set_name(ff, name.c_str());
        for (auto &p : pats) gtk_file_filter_add_pattern(ff, p.c_str());
        gtk_file_chooser_add_filter(fc, ff);
        if (idx++ == filter_index) gtk_file_chooser_set_filter(fc, ff);
    }
    int res = run_dialog(dlg, live);
    bool ok = res == mrOk;
    if (ok) {
        // GTK hands back newly allocated strings; each one is copied into files and then freed
        // before the list itself.
        GSList *list = gtk_file_chooser_get_filenames(fc);
        for (GSList *l = list; l; l = l->next) {
            files.emplace_back(static_cast<char *>(l->data));
            g_free(l->data);
        }
        g_slist_free(list);
        // Stores the 1-based position of the chosen filter, so the next run selects it again.
        if (GtkFileFilter *cur = gtk_file_chooser_get_filter(fc)) {
            GSList *all = gtk_file_chooser_list_filters(fc);
            int i = 1;
            for (GSList *l = all; l; l = l->next, ++i)
                if (l->data == cur) filter_index = i;
            g_slist_free(all);
        }
        // The extension is added only when the base name has no dot. Example: ".../a.b/report"
        // with default_ext "txt" becomes ".../a.b/report.txt", because the dot in the folder name
        // is not part of the base.
        if (act == GTK_FILE_CHOOSER_ACTION_SAVE && !default_ext.empty() && !files.empty()) {
            std::string &f = files.front();
            std::string base = f.substr(f.rfind('/') + 1);
            if (base.find('.') == std::string::npos) f += "." + default_ext;
        }
        // Success also needs at least one returned name.
        ok = !files.empty();
        if (ok) filename = files.front();
    }
    gtk_widget_destroy(dlg);
    return ok;
}

bool OpenDialog::execute() { return run(GTK_FILE_CHOOSER_ACTION_OPEN, "open"); }
bool SaveDialog::execute() { return run(GTK_FILE_CHOOSER_ACTION_SAVE, "save"); }
bool SelectDirectoryDialog::execute()
{
    return run(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "directory");
}

// The temporary dialog has no owner and is freed when the function returns; dir is written only on
// success.
bool select_directory(const std::string &caption, const std::string &start, std::string &dir)
{
    SelectDirectoryDialog d(nullptr);
    d.title = caption;
    d.initial_dir = start;
    if (!d.execute()) return false;
    dir = d.filename;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return true;
}

}  // namespace ui
