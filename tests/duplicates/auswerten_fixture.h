// Shared set-up of the evaluation window tests: a temporary folder with real files, the
// duplicate table filled with groups of them, and the window itself.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <vector>

#include "core/vendrolix_glob_unit.h"
#include "duplicates/windows/auswerten_unit.h"
#include "table/ar_doppelt_unit.h"
#include "tests/platform/uitest.h"
#include "windowkit/messagedlg_unit.h"

namespace vxtest {

// A picture of the given size saved as PNG or JPEG (by the file's extension).
inline void make_picture(const std::string &path, int width, int height, bool jpeg = false)
{
    GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(pb, 0x3366ccff);
    gdk_pixbuf_save(pb, path.c_str(), jpeg ? "jpeg" : "png", nullptr, nullptr);
    g_object_unref(pb);
}

// One row of the duplicate table: path, two values, group, priority, match text.
struct DupRow {
    std::string path;
    int group;
    std::string match;
};

inline void fill_doppelt(const std::vector<DupRow> &rows)
{
    ardoppeltinit();
    ar_doppelt->clearrows();
    ar_doppelt->setrowcount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        ar_doppelt->setcell(0, r, rows[r].path);
        ar_doppelt->setcell(3, r, std::to_string(rows[r].group));
        ar_doppelt->setcell(4, r, "9999");
        ar_doppelt->setcell(5, r, rows[r].match);
    }
}

class AuswertenTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        if (!g_have_display) return;
        saved_write = startpfad_write;
        startpfad_write = dir.path();
        SetModuleMemoryRelease({});
        messagedlgreset();
        dpabfragepos = 1;
        form = ui::app().create_form<Tauswerten>();
    }
    void TearDown() override
    {
        if (g_have_display) {
            startpfad_write = saved_write;
            messagedlgreset();
            Tauswerten::autoselect = nullptr;
            if (ar_doppelt) ar_doppelt->clearrows();
        }
        UiTest::TearDown();
    }
    // Writes a file of n bytes in the temporary folder and returns its path.
    std::string file(const std::string &name, size_t n = 100)
    {
        std::string p = dir.file(name);
        write_file(p, std::string(n, 'x'));
        return p;
    }
    // Opens the window on group g (manual mode).
    void open_at(int g)
    {
        dpabfragepos = g;
        form->start(false, true);
    }
    // Selects the grid row of the n-th file of the group (0-based).
    void select_file(int n)
    {
        form->wahlgrid->click_cell(1, 3 * n);
        pump();
    }
    // Screenshot of the window (into the folder VX_SCREENSHOTS names, when it names one).
    void screenshot(const std::string &name)
    {
        pump();
        vxtest::screenshot(form, name);
    }
    TempDir dir;
    Tauswerten *form = nullptr;
    std::string saved_write;
};

}  // namespace vxtest
