// Window placement: the state, monitor, position and size of a window in the section
// "FORM_" + name of the settings file, restored inside the work area of its monitor.
#pragma once

#include <functional>
#include <string>
#include <vector>

// One monitor: its work area (without the desktop's panels) and its resolution.
struct TMonitorArea {
    int left = 0, top = 0, width = 0, height = 0;
    int ppi = 96;
    bool primary = false;
};

struct TFormRect {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const TFormRect &) const = default;
};

// Index of the primary monitor (0 when none is marked).
int PrimaryMonitorIndex(const std::vector<TMonitorArea> &monitors);

// The monitor n when 0 <= n < count, else the primary one.
const TMonitorArea *ChooseMonitor(const std::vector<TMonitorArea> &monitors, int n);

// Moves r into the work area of monitor n (left/top edges first, then right/bottom edges, so a
// window larger than the area ends aligned with its right and bottom edges).
TFormRect FitRectToMonitor(TFormRect r, const std::vector<TMonitorArea> &monitors, int n);

// What is stored for a window and what is read back from the section.
struct TFormPlacement {
    int windowstate = 0;  // 0 normal, 1 minimised, 2 maximised
    int monitor = 0;
    TFormRect rect;
    bool scaled = false;
    int designppi = 96;
};

// Keys of the section in the order they are written.
std::vector<std::pair<std::string, std::string>> FormPositionValues(const TFormPlacement &p);

// Reads a placement from the section's values (get returns the text of a key, empty when
// absent). A window stored maximised comes back with windowstate 2 and the other fields
// untouched except the monitor; minimised is not restored.
struct TFormLoadRequest {
    int default_width = 0, default_height = 0;
    bool fixed_size = false;
    bool scaled = false;
    int designppi = 96;
    TFormRect current;  // the window's current bounds (kept for a maximised window)
};
TFormPlacement ReadFormPosition(const std::vector<TMonitorArea> &monitors,
                                const TFormLoadRequest &req,
                                const std::function<std::string(const std::string &)> &get);

// ---- Windows ----

namespace ui {
class Form;
}

// The monitors of the default screen with their work areas (the part of the desktop's work
// area that lies on each monitor).
std::vector<TMonitorArea> CurrentMonitors();
// Index of the monitor that holds the centre of the rectangle (the nearest when none does).
int MonitorOfRect(const std::vector<TMonitorArea> &monitors, const TFormRect &r);

void SaveFormPosition(const std::string &inifile, ui::Form &form);
void LoadFormPosition(const std::string &inifile, ui::Form &form, int default_width,
                      int default_height, bool fixed_size);
void FitFormToMonitor(ui::Form &form, int n);
