/*
 * Works out a window's stored placement and fits rectangles onto monitors, with no window code
 * involved. ReadFormPosition pulls each key through a caller-supplied getter and falls back to
 * defaults for missing or malformed values. FormPositionValues writes the same keys back. Scaled
 * and unscaled sizes live under different keys, chosen by the placement's scaled flag.
 * FitRectToMonitor clamps a rectangle onto the chosen monitor, and ChooseMonitor falls back to the
 * primary monitor for an index out of range.
 */
#include "app/formpos_unit.h"

#include <charconv>
#include <cstdint>

namespace {

// Decimal integer; def for an empty or malformed value.
int read_int(const std::function<std::string(const std::string &)> &get, const std::string &key,
             int def)
{
    std::string s = get(key);
    // Only blanks are stripped. " 42 " reads 42 and "+7" reads 7, while "", "4x" and "+-5" all
    // give def.
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return def;
    size_t e = s.find_last_not_of(' ');
    int v = 0;
    const char *first = s.data() + b, *last = s.data() + e + 1;
    if (*first == '+') ++first;
    auto r = std::from_chars(first, last, v);
    // A partial parse counts as malformed. So does a value that does not fit in an int.
    if (r.ec != std::errc() || r.ptr != last) return def;
    return v;
}

}  // namespace

int PrimaryMonitorIndex(const std::vector<TMonitorArea> &monitors)
{
    for (size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i].primary) return static_cast<int>(i);
    // An empty list or a list with no primary mark gives index 0.
    return 0;
}

const TMonitorArea *ChooseMonitor(const std::vector<TMonitorArea> &monitors, int n)
{
    if (monitors.empty()) return nullptr;
    // An index of -1 or one past the end selects the primary monitor.
    if (n >= 0 && n < static_cast<int>(monitors.size())) return &monitors[n];
    return &monitors[PrimaryMonitorIndex(monitors)];
}

TFormRect FitRectToMonitor(TFormRect r, const std::vector<TMonitorArea> &monitors, int n)
{
    const TMonitorArea *m = ChooseMonitor(monitors, n);
    if (!m) return r;
    // The left and top edges are clamped first, then the right and bottom. Example: monitor left
    // 0, width 1920, rect left 1800, width 400 gives left 1520.
    if (r.left < m->left) r.left = m->left;
    if (r.top < m->top) r.top = m->top;
    if (r.left + r.width > m->left + m->width) r.left = m->left + m->width - r.width;
    if (r.top + r.height > m->top + m->height) r.top = m->top + m->height - r.height;
    return r;
}

std::vector<std::pair<std::string, std::string>> FormPositionValues(const TFormPlacement &p)
{
    std::vector<std::pair<std::string, std::string>> v;
    v.emplace_back("WINDOWSTATE", std::to_string(p.windowstate));
    v.emplace_back("MONITOR", std::to_string(p.monitor));
    v.emplace_back("TOP", std::to_string(p.rect.top));
    v.emplace_back("LEFT", std::to_string(p.rect.left));
    // Sizes go under the _SCALED keys only for scaled forms, matching the branch ReadFormPosition
    // reads them back in.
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
    p.monitor = read_int(get, "MONITOR", PrimaryMonitorIndex(monitors));
    // In state 2 the request's current rectangle is returned unchanged, and no size or position is
    // read.
    if (read_int(get, "WINDOWSTATE", 0) == 2) {
        p.windowstate = 2;
        return p;
    }
    if (req.fixed_size) {
        p.rect.height = req.default_height;
        p.rect.width = req.default_width;
    } else if (!req.scaled) {
        p.rect.height = read_int(get, "HEIGHT", req.default_height);
        p.rect.width = read_int(get, "WIDTH", req.default_width);
    } else {
        // With no monitors, ppi equals designppi, so the defaults stay unscaled. The 64-bit
        // product avoids overflow, and a designppi of 0 counts as 96. Example: a default height of
        // 600 with design 96 on a 144 ppi monitor gives 900.
        const TMonitorArea *m = ChooseMonitor(monitors, p.monitor);
        int ppi = m ? m->ppi : req.designppi;
        int design = req.designppi > 0 ? req.designppi : 96;
        int64_t h = static_cast<int64_t>(req.default_height) * ppi / design;
        int64_t w = static_cast<int64_t>(req.default_width) * ppi / design;
        p.rect.height = read_int(get, "HEIGHT_SCALED", static_cast<int>(h));
        p.rect.width = read_int(get, "WIDTH_SCALED", static_cast<int>(w));
    }
    // The position defaults to 100,100 on every monitor. No clamping happens here;
    // FitRectToMonitor is a separate step.
    p.rect.top = read_int(get, "TOP", 100);
    p.rect.left = read_int(get, "LEFT", 100);
    return p;
}
