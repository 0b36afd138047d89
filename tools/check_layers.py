#!/usr/bin/env python3
"""Checks the layering of the project's libraries.

The libraries and what each may use come from the vx_module(<name> DIR <folder> DEPS ...) calls
of the CMakeLists.txt files. A library may use the libraries in its DEPS and, through them, their
DEPS. The check fails on
  - a cycle between the libraries' DEPS,
  - a window library (GTK, X) in the DEPS of a library that must stay free of windows,
  - an #include "..." of a library's file that names a header of a library it may not use,
  - a GTK, GDK or X header included by a file of a library that must stay free of windows,
and, given the built programs,
  - GTK or X among the shared libraries of the image decoder,
  - wizard, main window or application code in the standalone tag editor.
Every failure names the file and the include (or the library and the dependency) at fault.

Usage: check_layers.py --source DIR [--imgdecoder FILE] [--tageditor FILE]
"""
import argparse
import os
import re
import subprocess
import sys

# Libraries that hold no windows: no GTK, GDK or X in their includes or their link graph
# (gdk-pixbuf, a GLib image library, is allowed).
NO_WINDOWS = {"vx_platform", "vx_core", "vx_table", "vx_tags", "vx_dupengine", "vx_ffengine",
              "vx_imgdecoder"}
WINDOW_LINKS = {"PkgConfig::GTK2", "PkgConfig::X11"}
WINDOW_INCLUDE = re.compile(r"^\s*#\s*include\s*<(gtk/|gdk/|X11/)([^>]*)>")
PROJECT_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
MODULE_CALL = re.compile(r"\bvx_module\s*\(([^)]*)\)", re.S)
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".c")
SKIP_TOP = {"build", "tests", "bench", "tools", ".git"}
# Symbols of the wizard, the main window and the application's layouts, which the standalone
# tag editor must not carry.
TAGEDITOR_FORBIDDEN = re.compile(r"RegisterCWClass|\bTMainform\b|vx_forms_app_get_resource")


def read_modules(source):
    """{library: (folder, [deps])} from every vx_module call below source."""
    modules = {}
    for root, dirs, files in os.walk(source):
        rel = os.path.relpath(root, source)
        if rel.split(os.sep)[0] in SKIP_TOP:
            dirs[:] = []
            continue
        if "CMakeLists.txt" not in files:
            continue
        path = os.path.join(root, "CMakeLists.txt")
        with open(path, encoding="utf-8") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        for m in MODULE_CALL.finditer(text):
            words = m.group(1).split()
            name, folder, deps, key = words[0], None, [], None
            for w in words[1:]:
                if w in ("DIR", "DEPS"):
                    key = w
                elif key == "DIR":
                    folder = w.rstrip("/")
                elif key == "DEPS":
                    deps.append(w)
            modules[name] = (folder, deps)
    return modules


def find_cycle(modules):
    """A list of libraries forming a cycle of DEPS, or None."""
    state = {}

    def visit(name, stack):
        state[name] = 1
        stack.append(name)
        for d in modules[name][1]:
            if d not in modules:
                continue
            if state.get(d) == 1:
                return stack[stack.index(d):] + [d]
            if d not in state:
                found = visit(d, stack)
                if found:
                    return found
        stack.pop()
        state[name] = 2
        return None

    for name in sorted(modules):
        if name not in state:
            found = visit(name, [])
            if found:
                return found
    return None


def closure(modules, name):
    """Every library and link item name may use, itself included."""
    seen, todo = set(), [name]
    while todo:
        n = todo.pop()
        if n in seen:
            continue
        seen.add(n)
        if n in modules:
            todo.extend(modules[n][1])
    return seen


def owner(modules, relpath):
    """The library whose folder holds relpath (the deepest one), or None. Files in a main/
    folder belong to a program, not to the library."""
    best, best_len = None, -1
    for name, (folder, _) in modules.items():
        if relpath.startswith(folder + "/") and len(folder) > best_len:
            rest = relpath[len(folder) + 1:]
            best, best_len = (None if rest.startswith("main/") else name), len(folder)
    return best


def check_tree(source):
    errors = []
    modules = read_modules(source)
    cycle = find_cycle(modules)
    if cycle:
        errors.append("cycle between libraries: " + " -> ".join(cycle))
        return errors
    may_use = {name: closure(modules, name) for name in modules}
    for name in sorted(NO_WINDOWS & set(modules)):
        bad = sorted(may_use[name] & (WINDOW_LINKS | {"vx_ui"}))
        for b in bad:
            errors.append(f"{modules[name][0]}/CMakeLists.txt: {name} must not link {b} "
                          "(it holds no windows)")
    for root, dirs, files in os.walk(source):
        rel_root = os.path.relpath(root, source)
        if rel_root.split(os.sep)[0] in SKIP_TOP:
            dirs[:] = []
            continue
        for fn in sorted(files):
            if not fn.endswith(SOURCE_EXT):
                continue
            rel = os.path.normpath(os.path.join(rel_root, fn)).replace(os.sep, "/")
            lib = owner(modules, rel)
            if lib is None:
                continue
            with open(os.path.join(root, fn), encoding="utf-8", errors="replace") as f:
                lines = f.readlines()
            for no, line in enumerate(lines, 1):
                m = WINDOW_INCLUDE.match(line)
                if m and lib in NO_WINDOWS:
                    errors.append(f"{rel}:{no}: #include <{m.group(1)}{m.group(2)}>: {lib} holds "
                                  "no windows (no GTK, GDK or X)")
                m = PROJECT_INCLUDE.match(line)
                if not m:
                    continue
                target = owner(modules, m.group(1))
                if target is None or target in may_use[lib]:
                    continue
                errors.append(f'{rel}:{no}: #include "{m.group(1)}": {lib} may not use {target} '
                              f"(allowed: {', '.join(sorted(x for x in may_use[lib] if x in modules))})")
    return errors


def check_imgdecoder(path):
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)
    if not needed:
        return [f"{path}: readelf shows no shared libraries"]
    return [f"{path}: links {n} (the image decoder links neither GTK nor X)"
            for n in needed if re.match(r"lib(gtk|gdk-x11|gdk-|X11|xcb)", n)]


def check_tageditor(path):
    out = subprocess.run(["nm", "-C", path], capture_output=True, text=True, check=True).stdout
    found = sorted({m.group(0) for m in TAGEDITOR_FORBIDDEN.finditer(out)})
    return [f"{path}: carries {s} (no wizard, main window or application layouts in the tag "
            "editor)" for s in found]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--imgdecoder")
    ap.add_argument("--tageditor")
    args = ap.parse_args()
    errors = check_tree(args.source)
    if args.imgdecoder:
        errors += check_imgdecoder(args.imgdecoder)
    if args.tageditor:
        errors += check_tageditor(args.tageditor)
    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        print(f"layering check: {len(errors)} fault(s)", file=sys.stderr)
        return 1
    print("layering check: libraries in layers, no upward includes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
