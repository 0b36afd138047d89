#!/usr/bin/env python3
"""Cases of the layering check: small trees with one fault each, and faultless ones."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import check_layers  # noqa: E402

BASE = {
    "platform/CMakeLists.txt": "vx_module(vx_platform DIR platform DEPS PkgConfig::GLIB)\n",
    "platform/ui/CMakeLists.txt": "vx_module(vx_ui DIR platform/ui\n    DEPS vx_platform PkgConfig::GTK2)\n",
    "core/CMakeLists.txt": "# the foundation\nvx_module(vx_core DIR core DEPS vx_platform)\n",
    "tags/CMakeLists.txt": "vx_module(vx_tags DIR tags DEPS vx_core)\n",
    "app/CMakeLists.txt": "vx_module(vx_app DIR app DEPS vx_tags vx_ui)\n",
    "platform/p.h": "", "platform/ui/u.h": '#include "platform/p.h"\n#include <gtk/gtk.h>\n',
    "core/c.h": '#include "platform/p.h"\n', "tags/t.cpp": '#include "core/c.h"\n',
    "app/a.h": '#include "tags/t.h"\n#include "platform/ui/u.h"\n',
}

# (what the case shows, files changed or added, texts every error line must hold (None: no
# error expected))
CASES = [
    ("a faultless tree", {}, None),
    ("gdk-pixbuf is no window library", {"tags/img.cpp": "#include <gdk-pixbuf/gdk-pixbuf.h>\n"},
     None),
    ("a program's main may include every layer",
     {"app/main/prog.cpp": '#include "app/a.h"\n#include <gtk/gtk.h>\n'}, None),
    ("upward include", {"tags/t.h": '#include "core/c.h"\n#include "app/a.h"\n'},
     ["tags/t.h:2", '"app/a.h"', "vx_tags may not use vx_app"]),
    ("include of a sibling layer", {"core/d.cpp": '#include "platform/ui/u.h"\n'},
     ["core/d.cpp:1", '"platform/ui/u.h"', "vx_core may not use vx_ui"]),
    ("a nested folder is its own library",
     {"platform/p.cpp": '#include "platform/p.h"\n#include "platform/ui/u.h"\n'},
     ["platform/p.cpp:2", "vx_platform may not use vx_ui"]),
    ("GTK in a library without windows", {"tags/w.cpp": "  #  include <gtk/gtk.h>\n"},
     ["tags/w.cpp:1", "<gtk/gtk.h>"]),
    ("X in a library without windows", {"core/x.h": "#include <X11/Xlib.h>\n"},
     ["core/x.h:1", "<X11/Xlib.h>"]),
    ("cycle through DEPS", {"core/CMakeLists.txt": "vx_module(vx_core DIR core DEPS vx_platform vx_tags)\n"},
     ["cycle", "vx_core", "vx_tags"]),
    ("a window library linked by a library without windows",
     {"tags/CMakeLists.txt": "vx_module(vx_tags DIR tags DEPS vx_core vx_ui)\n"},
     ["tags/CMakeLists.txt", "vx_tags must not link vx_ui"]),
]


class LayerCheck(unittest.TestCase):
    def test_cases(self):
        for what, changes, expected in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as d:
                for rel, text in {**BASE, **changes}.items():
                    os.makedirs(os.path.join(d, os.path.dirname(rel)), exist_ok=True)
                    with open(os.path.join(d, rel), "w", encoding="utf-8") as f:
                        f.write(text)
                errors = check_layers.check_tree(d)
                if expected is None:
                    self.assertEqual(errors, [])
                    continue
                self.assertTrue(errors, "no fault found")
                hits = [e for e in errors if all(x in e for x in expected)]
                self.assertTrue(hits, f"no error holds {expected}: {errors}")


if __name__ == "__main__":
    unittest.main()
