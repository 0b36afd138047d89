/*
 * Saves and restores a window's placement in the settings section "FORM_" + name. SaveFormPosition
 * reads the state and position from GTK, finds the monitor that holds the window's centre, and
 * writes the keys that FormPositionValues lists. LoadFormPosition gathers the monitors, builds a
 * TFormLoadRequest and gives ReadFormPosition a lookup into the same section. It then maximises
 * the window or sets its bounds, and finally calls FitFormToMonitor to move it into the chosen
 * monitor's work area. PrimaryMonitorIndex, ChooseMonitor, FitRectToMonitor, FormPositionValues,
 * ReadFormPosition and MonitorOfRect take the monitor list or their values as arguments and do not
 * call GTK.
 */
#include "windowkit/formpos_unit.h"

#include <cstdint>

#include <gtk/gtk.h>

#include "core/settingsfile_unit.h"
#include "platform/strutil.h"
#include "platform/ui/form.h"

namespace {

// Decimal integer between blanks; def for an empty or malformed value.
int read_int(const std::function<std::string(const std::string &)> &get, const std::string &key,
             int def)
{
    // Blanks are trimmed at both ends before parsing, and an empty or all-blank value gives def.
    // Example: " 42 " gives b = 1 and a last non-blank index of 2, so the text passed on is "42".
    const std::string s = get(key);
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return def;
    return vx::int32_or(std::string_view(s).substr(b, s.find_last_not_of(' ') + 1 - b), def);
}

}  // namespace

// Returns the first monitor marked primary. An empty list, or a list with no primary, gives 0.
int PrimaryMonitorIndex(const std::vector<TMonitorArea> &monitors)
{
    for (size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i].primary) return static_cast<int>(i);
    return 0;
}

// Any n outside 0..count-1, negative values included, falls back to the primary monitor. Null
// comes back only for an empty list.
const TMonitorArea *ChooseMonitor(const std::vector<TMonitorArea> &monitors, int n)
{
    if (monitors.empty()) return nullptr;
    if (n >= 0 && n < static_cast<int>(monitors.size())) return &monitors[n];
    return &monitors[PrimaryMonitorIndex(monitors)];
}

// Only left and top move, never width or height. Example: an area with left 0 and width 1920, and
// a rectangle 800 wide at left 1500, ends at left 1120 because 2300 > 1920. With no monitors the
// rectangle is returned unchanged.
TFormRect FitRectToMonitor(TFormRect r, const std::vector<TMonitorArea> &monitors, int n)
{
    const TMonitorArea *m = ChooseMonitor(monitors, n);
    if (!m) return r;
    if (r.left < m->left) r.left = m->left;
    if (r.top < m->top) r.top = m->top;
    if (r.left + r.width > m->left + m->width) r.left = m->left + m->width - r.width;
    if (r.top + r.height > m->top + m->height) r.top = m->top + m->height - r.height;
    return r;
}

// The size keys depend on scaled, so scaled and unscaled sizes are stored under separate keys.
// ReadFormPosition reads back the same pair.
std::vector<std::pair<std::string, std::string>> FormPositionValues(const TFormPlacement &p)
{
    std::vector<std::pair<std::string, std::string>> v;
    v.emplace_back("WINDOWSTATE", std::to_string(p.windowstate));
    v.emplace_back("MONITOR", std::to_string(p.monitor));
    v.emplace_back("TOP", std::to_string(p.rect.top));
    v.emplace_back("LEFT", std::to_string(p.rect.left));
    if (p.scaled) {
        v.emplace_back("HEIGHT_SCALED", std::to_string(p.rect.height));
        v.emplace_back("WIDTH_SCALED", std::to_string(p.rect.width));
    } else {
        v.emplace_back("HEIGHT", std::to_string(p.rect.height));
        v.emplace_back("WIDTH", std::to_string(p.rect.width));
    }
    v.emplace_back("DPI", std::to_string(p.designppi));
    v.emplace_back("SCALED", p.scaled ? "1" : "0");
    return v;
}

TFormPlacement ReadFormPosition(const std::vector<TMonitorArea> &monitors,
                                const TFormLoadRequest &req,
                                const std::function<std::string(const std::string &)> &get)
{
    TFormPlacement p;
    p.scaled = req.scaled;
    p.designppi = req.designppi;
    p.rect = req.current;
    // The stored monitor is not range-checked here. ChooseMonitor later falls back to the primary
    // monitor for an out-of-range index.
    p.monitor = read_int(get, "MONITOR", PrimaryMonitorIndex(monitors));
    // A maximised window returns early and keeps req.current as its rect. A stored 1 (minimised)
    // is not kept and goes through the normal path.
    if (read_int(get, "WINDOWSTATE", 0) == 2) {
        p.windowstate = 2;
        return p;
    }
    // A fixed-size window always takes the default size and ignores any stored size.
    if (req.fixed_size) {
        p.rect.height = req.default_height;
        p.rect.width = req.default_width;
    } else if (!req.scaled) {
        p.rect.height = read_int(get, "HEIGHT", req.default_height);
        p.rect.width = read_int(get, "WIDTH", req.default_width);
    } else {
        // The default size is converted from the design ppi to the monitor's ppi. Example: a
        // default of 400 high at 96 design on a 144 ppi monitor gives 600. The 64-bit products
        // keep large values from overflowing.
        const TMonitorArea *m = ChooseMonitor(monitors, p.monitor);
        int ppi = m ? m->ppi : req.designppi;
        int design = req.designppi > 0 ? req.designppi : 96;
        int64_t h = static_cast<int64_t>(req.default_height) * ppi / design;
        int64_t w = static_cast<int64_t>(req.default_width) * ppi / design;
        p.rect.height = read_int(get, "HEIGHT_SCALED", static_cast<int>(h));
        p.rect.width = read_int(get, "WIDTH_SCALED", static_cast<int>(w));
    }
    // Top and left default to 100 each when they are missing or malformed.
    p.rect.top = read_int(get, "TOP", 100);
    p.rect.left = read_int(get, "LEFT", 100);
    return p;
}

// ---- Windows ----

namespace {

// The desktop's work area (_NET_WORKAREA of the first desktop), or false when the window
// manager publishes none.
bool desktop_workarea(GdkScreen *screen, GdkRectangle &area)
{
    // Reads the first four CARDINAL items (x, y, width, height) of the root window's
    // _NET_WORKAREA. The result counts only with format 32, four long-sized items and a positive
    // size.
    GdkWindow *root = gdk_screen_get_root_window(screen);
    GdkAtom prop = gdk_atom_intern("_NET_WORKAREA", FALSE);
    GdkAtom type = gdk_atom_intern("CARDINAL", FALSE);
    GdkAtom actual_type;
    gint format = 0, length = 0;
    guchar *data = nullptr;
    if (!gdk_property_get(root, prop, type, 0, 4, FALSE, &actual_type, &format, &length, &data))
        return false;
    bool ok = format == 32 && length >= 4 * static_cast<gint>(sizeof(long));
    if (ok) {
        const long *v = reinterpret_cast<const long *>(data);
        area = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                static_cast<int>(v[3])};
        ok = area.width > 0 && area.height > 0;
    }
    // The buffer is freed whenever the property read succeeded, whether or not its contents were
    // usable.
    g_free(data);
    return ok;
}

std::string section_of(const ui::Form &form) { return "FORM_" + form.name(); }

}  // namespace

// Each monitor's area is its geometry intersected with the desktop work area. When there is no
// work area or no overlap, the full geometry is used. The ppi comes from pixels over millimetres:
// 1920 px over 510 mm gives 1920*254/5100 = 95. An unknown size or a result outside 48..600 gives
// 96. The list is empty when there is no default screen.
std::vector<TMonitorArea> CurrentMonitors()
{
    std::vector<TMonitorArea> result;
    GdkScreen *screen = gdk_screen_get_default();
    if (!screen) return result;
    GdkRectangle work{};
    bool have_work = desktop_workarea(screen, work);
    int primary = gdk_screen_get_primary_monitor(screen);
    int n = gdk_screen_get_n_monitors(screen);
    for (int i = 0; i < n; ++i) {
        GdkRectangle g{};
        gdk_screen_get_monitor_geometry(screen, i, &g);
        GdkRectangle a = g;
        if (have_work) {
            GdkRectangle inter{};
            if (gdk_rectangle_intersect(&g, &work, &inter)) a = inter;
        }
        TMonitorArea m;
        m.left = a.x;
        m.top = a.y;
        m.width = a.width;
        m.height = a.height;
        int mm = gdk_screen_get_monitor_width_mm(screen, i);
        m.ppi = mm > 0 ? static_cast<int>(g.width * 254LL / (mm * 10LL)) : 96;
        if (m.ppi < 48 || m.ppi > 600) m.ppi = 96;
        m.primary = i == primary;
        result.push_back(m);
    }
    return result;
}

// Measures the squared distance from the rectangle's centre to each monitor, which is 0 when the
// centre lies inside. The right and bottom edges are exclusive, hence the +1. Example: monitors
// spanning 0..1919 and 1920..3839 with a centre at x 1920 give distances 1 and 0, so the second
// monitor is chosen. Ties keep the earlier index.
int MonitorOfRect(const std::vector<TMonitorArea> &monitors, const TFormRect &r)
{
    const int cx = r.left + r.width / 2, cy = r.top + r.height / 2;
    int best = PrimaryMonitorIndex(monitors);
    int64_t best_d = -1;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const auto &m = monitors[i];
        int64_t dx = cx < m.left              ? m.left - cx
                     : cx >= m.left + m.width ? cx - (m.left + m.width) + 1
                                              : 0;
        int64_t dy = cy < m.top               ? m.top - cy
                     : cy >= m.top + m.height ? cy - (m.top + m.height) + 1
                                              : 0;
        int64_t d = dx * dx + dy * dy;
        if (best_d < 0 || d < best_d) {
            best_d = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// Maximised is tested after iconified, so it wins when both are set. The position comes from GTK
// only while the window is realised and visible; otherwise the form's own left and top are used.
// designppi is always saved as 96.
void SaveFormPosition(const std::string &inifile, ui::Form &form)
{
    TFormPlacement p;
    if (GtkWindow *w = form.window()) {
        GdkWindow *gw = gtk_widget_get_window(GTK_WIDGET(w));
        GdkWindowState st = gw ? gdk_window_get_state(gw) : GdkWindowState(0);
        if (st & GDK_WINDOW_STATE_ICONIFIED) p.windowstate = 1;
        if (st & GDK_WINDOW_STATE_MAXIMIZED) p.windowstate = 2;
        int x = form.left(), y = form.top();
        if (gw && gtk_widget_get_visible(GTK_WIDGET(w))) gtk_window_get_position(w, &x, &y);
        p.rect = {x, y, form.width(), form.height()};
    } else {
        p.rect = {form.left(), form.top(), form.width(), form.height()};
    }
    p.monitor = MonitorOfRect(CurrentMonitors(), p.rect);
    p.scaled = form.scaled;
    p.designppi = 96;
    auto ini = OpenSettingsIni(inifile);
    for (auto &[key, value] : FormPositionValues(p)) ini->WriteString(section_of(form), key, value);
}

void LoadFormPosition(const std::string &inifile, ui::Form &form, int default_width,
                      int default_height, bool fixed_size)
{
    auto monitors = CurrentMonitors();
    TFormLoadRequest req;
    req.default_width = default_width;
    req.default_height = default_height;
    req.fixed_size = fixed_size;
    req.scaled = form.scaled;
    req.designppi = 96;
    req.current = {form.left(), form.top(), form.width(), form.height()};
    TFormPlacement p;
    {
        auto ini = OpenSettingsIni(inifile);
        const std::string section = section_of(form);
        p = ReadFormPosition(monitors, req, [&](const std::string &key) {
            return ini->ReadString(section, key, "");
        });
    }
    // For a maximised window the stored rect is not applied.
    if (p.windowstate == 2) {
        if (GtkWindow *w = form.window()) gtk_window_maximize(w);
    } else {
        form.set_bounds(p.rect.left, p.rect.top, p.rect.width, p.rect.height);
    }
    // The window is fitted to the stored monitor after the bounds are applied, and after
    // maximising too.
    FitFormToMonitor(form, p.monitor);
}

void FitFormToMonitor(ui::Form &form, int n)
{
    TFormRect r{form.left(), form.top(), form.width(), form.height()};
    TFormRect fitted = FitRectToMonitor(r, CurrentMonitors(), n);
    // Bounds are set only when fitting actually moved the window.
    if (!(fitted == r)) form.set_bounds(fitted.left, fitted.top, fitted.width, fitted.height);
}
