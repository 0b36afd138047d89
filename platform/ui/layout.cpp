/*
 * Maps the type names used in layouts to factories that create the matching control, and finds
 * layout text in compiled-in GResources or on disk. The registry is a function-local map filled
 * with the built-in types the first time any function here reaches it. Because registry() fills
 * the built-ins before it returns, a type registered later under a built-in name replaces that
 * built-in. Layout discovery walks the resource tree below "/vx/" recursively and keeps only
 * ".json" entries.
 */
#include "platform/ui/layout.h"

#include <gio/gio.h>

#include <map>
#include <mutex>

#include "platform/ui/dialogs.h"
#include "platform/ui/form.h"
#include "platform/ui/grids.h"
#include "platform/ui/imagelist.h"
#include "platform/ui/menus.h"
#include "platform/ui/pages.h"
#include "platform/ui/stdctrls.h"

namespace ui {

namespace {

std::map<std::string, ComponentFactory> &registry()
{
    static std::map<std::string, ComponentFactory> r;
    static std::once_flag once;
    // call_once runs the fill exactly once, even when several threads make the first call
    // together.
    std::call_once(once, [] {
        // Assignment rather than insert: a repeated name keeps the last factory.
        auto add = [](const char *n, ComponentFactory f) { r[n] = std::move(f); };
        add("TPanel", [](Component *o) { return new Panel(o); });
        add("TGroupBox", [](Component *o) { return new GroupBox(o); });
        add("TLabel", [](Component *o) { return new Label(o); });
        add("TLinkLabel", [](Component *o) { return new LinkLabel(o); });
        add("TEdit", [](Component *o) { return new Edit(o); });
        add("TMemo", [](Component *o) { return new Memo(o); });
        add("TButton", [](Component *o) { return new Button(o); });
        add("TBitBtn", [](Component *o) { return new BitBtn(o); });
        add("TSpeedButton", [](Component *o) { return new SpeedButton(o); });
        add("TCheckBox", [](Component *o) { return new CheckBox(o); });
        add("TRadioButton", [](Component *o) { return new RadioButton(o); });
        add("TComboBox", [](Component *o) { return new ComboBox(o); });
        add("TListBox", [](Component *o) { return new ListBox(o); });
        add("TCheckListBox", [](Component *o) { return new CheckListBox(o); });
        add("TProgressBar", [](Component *o) { return new ProgressBar(o); });
        add("TTrackBar", [](Component *o) { return new TrackBar(o); });
        add("TSpinEdit", [](Component *o) { return new SpinEdit(o); });
        add("TImage", [](Component *o) { return new Image(o); });
        add("TTimer", [](Component *o) { return new Timer(o); });
        add("TImageList", [](Component *o) { return new ImageList(o); });
        add("TMainMenu", [](Component *o) { return new MainMenu(o); });
        add("TPopupMenu", [](Component *o) { return new PopupMenu(o); });
        add("TMenuItem", [](Component *o) { return new MenuItem(o); });
        add("TActionList", [](Component *o) { return new ActionList(o); });
        add("TAction", [](Component *o) { return new Action(o); });
        add("TOpenDialog", [](Component *o) { return new OpenDialog(o); });
        add("TSaveDialog", [](Component *o) { return new SaveDialog(o); });
        add("TSelectDirectoryDialog", [](Component *o) { return new SelectDirectoryDialog(o); });
        add("TStringGrid", [](Component *o) { return new StringGrid(o); });
        add("TPageControl", [](Component *o) { return new PageControl(o); });
        add("TTabSheet", [](Component *o) { return new TabSheet(o); });
    });
    return r;
}

void enumerate(const std::string &dir, std::vector<std::string> &out)
{
    gchar **kids = g_resources_enumerate_children(dir.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE,
                                                  nullptr);
    // A missing resource directory adds nothing and raises no error.
    if (!kids) return;
    for (gchar **k = kids; *k; ++k) {
        std::string name = *k;
        // GResource child names end in '/' for directories; dir already ends in '/', so "/vx/" +
        // "forms/" gives "/vx/forms/" for the recursive call. Only names longer than ".json"
        // itself and ending in it are collected.
        if (!name.empty() && name.back() == '/') enumerate(dir + name, out);
        else if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0)
            out.push_back(dir + name);
    }
    // The child-name array comes from GLib and is freed with g_strfreev.
    g_strfreev(kids);
}

}  // namespace

void register_component_type(const std::string &type, ComponentFactory f)
{
    registry()[type] = std::move(f);
}

Component *create_component(const std::string &type, Component *owner)
{
    auto &r = registry();
    auto it = r.find(type);
    // An unregistered name throws rather than returning nullptr.
    if (it == r.end()) throw LayoutError("unknown component type " + type);
    return it->second(owner);
}

std::vector<std::string> component_types()
{
    std::vector<std::string> out;
    // Names come out in std::map order, sorted ascending.
    for (auto &[k, v] : registry()) out.push_back(k);
    return out;
}

std::vector<std::string> layout_resources()
{
    std::vector<std::string> out;
    enumerate("/vx/", out);
    return out;
}

std::string read_layout(const std::string &path)
{
    // The resource is looked up first, so a resource path takes precedence over a file with the
    // same name.
    GBytes *b = g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (b) {
        gsize n = 0;
        const char *d = static_cast<const char *>(g_bytes_get_data(b, &n));
        // The text is copied with its length, so any zero bytes in the data are kept.
        std::string out(d, n);
        g_bytes_unref(b);
        return out;
    }
    gchar *text = nullptr;
    gsize n = 0;
    // Only the file read can throw; a missing resource falls through to this read without any
    // error.
    if (!g_file_get_contents(path.c_str(), &text, &n, nullptr))
        throw LayoutError("no layout " + path);
    std::string out(text, n);
    g_free(text);
    return out;
}

}  // namespace ui
