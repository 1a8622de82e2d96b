#!/usr/bin/env python3
"""The layering check: the libraries of the product folders against the table of allowed
edges below.

Reads the library graph CMake writes (<build>/layers/graph.txt: name, folder, sources, links)
and the "..." includes of every source and header of the product folders, and fails when
- a library links, or one of its files includes a header of, a library that the table does
  not put below it (directly or through other allowed edges);
- a library compiles a source from outside its own folder;
- a window-free library links Qt Widgets or Qt Gui, or one of its files includes a header of
  either;
- a library of the graph has no row in the table, or a row names no library of the graph.

A header belongs to the library that compiles the source of its stem (Unit.h: Unit.cpp, else
the Unit_*.cpp sources); HEADER_HOMES names the homes of headers without a source.

Usage: check_layers.py SOURCE_DIR GRAPH_FILE QT_INCLUDE_DIR
"""

import os
import re
import sys

# Library -> the libraries it may use directly. Everything reachable through these is below.
ALLOWED = {
    # wire codec, pieces, cipher, error table (no Qt)
    "kmqwire": [],
    # the broker and the sign-on sequence it runs are one layer: the sequence's objects are
    # part of the broker library and use the broker's headers
    "signonsequence": ["kmqwire", "broker"],
    "broker": ["kmqwire", "signonsequence"],
    "brokerui": ["broker"],
    "signonlogic": ["broker"],
    "signon": ["signonlogic", "brokerui", "broker"],
    "lxlogic": ["kmqwire"],
    "controls": ["lxlogic", "kmqwire"],
    "lxsynthetic": [],
    "lxlist-demo": ["controls", "lxsynthetic"],
    # the application's window-free core, and the review and patient rules on it
    "qeldcore": ["kmqwire"],
    "reviewcore": ["qeldcore"],
    "patientlogic": ["qeldcore", "kmqwire", "reviewcore"],
    # help viewer and accessible texts: below the shell and both window families
    "patientshared": ["patientlogic"],
    # the application shell
    "qeldapp": ["qeldcore", "patientshared", "signon", "brokerui"],
    # reading patients and reviews: below both window families
    "reviewio": ["qeldapp", "patientlogic"],
    # the two window families: neither reaches the other
    "patientwindows": ["qeldapp", "reviewio", "controls"],
    "reviewwindows": ["qeldapp", "reviewio", "reviewcore", "patientshared"],
    # the program's wiring joins them
    "qeldwiring": ["qeldapp", "patientwindows", "reviewwindows"],
    "patient-review": ["qeldwiring"],
    # hashing of codes (in helper processes), below the stand-in server
    "devserverhash": ["kmqwire"],
    "morva-hasher": ["devserverhash"],
    "morva-devserver": ["kmqwire", "devserverhash"],
    "kmq-call": ["broker"],
}

# Libraries whose files may use neither Qt Widgets nor Qt Gui.
WINDOW_FREE = {"kmqwire", "signonsequence", "broker", "lxlogic", "lxsynthetic", "qeldcore",
               "reviewcore", "patientlogic", "devserverhash", "morva-hasher", "morva-devserver",
               "kmq-call"}
# Window-free libraries that work on Qt Gui's values (colours, fonts): no Qt Widgets.
NO_WIDGETS = {"signonlogic"}

# Headers without a source of their stem, and where they belong.
HEADER_HOMES = {
    "broker/UiHooks.h": "broker",
    "broker/HelpProperties.h": "kmqwire",
    "devserver/ArenaGrowth.h": "devserverhash",
}

FORBIDDEN_QT = ("Qt6::Widgets", "Qt6::Gui", "Qt6::PrintSupport")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def read_graph(path):
    graph = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            name, folder, sources, links = (line.split("\t") + ["", "", ""])[:4]
            graph[name] = {
                "folder": folder,
                "sources": [s for s in sources.split(";") if s],
                "links": [l for l in links.split(";") if l],
            }
    return graph


def closure(start):
    seen, todo = set(), list(ALLOWED.get(start, []))
    while todo:
        lib = todo.pop()
        if lib in seen:
            continue
        seen.add(lib)
        todo.extend(ALLOWED.get(lib, []))
    return seen


def header_home(header, owner_of_source):
    if header in HEADER_HOMES:
        return HEADER_HOMES[header]
    stem = header[: -len(".h")]
    if stem + ".cpp" in owner_of_source:
        return owner_of_source[stem + ".cpp"]
    homes = {lib for src, lib in owner_of_source.items() if src.startswith(stem + "_")}
    return homes.pop() if len(homes) == 1 else None


def qt_module_of(header, qt_include):
    for module in ("QtWidgets", "QtGui", "QtPrintSupport"):
        if os.path.exists(os.path.join(qt_include, module, header)):
            return module
    return None


def check(source_dir, graph, qt_include):
    problems = []
    libs = set(graph)
    for name in sorted(libs - set(ALLOWED)):
        problems.append(f"{name}: library without a row in the table of allowed edges")
    for name in sorted(set(ALLOWED) - libs):
        problems.append(f"{name}: row of the table names no library of the build")

    owner_of_source = {}
    for name, t in graph.items():
        for src in t["sources"]:
            owner_of_source.setdefault(src, name)
            if not (src.startswith(t["folder"] + "/")):
                problems.append(f"{name}: compiles {src} from outside its folder {t['folder']}/")

    for name, t in sorted(graph.items()):
        below = closure(name)
        for link in t["links"]:
            if link in libs and link not in below:
                problems.append(f"{name} links {link}: not below it")
            if name in WINDOW_FREE and link in FORBIDDEN_QT:
                problems.append(f"{name} links {link}: a window-free library")
            if name in NO_WIDGETS and link in FORBIDDEN_QT and link != "Qt6::Gui":
                problems.append(f"{name} links {link}: a window-free library")

    # Every file of a library: its sources and the headers of their stems.
    files = {}
    for src, lib in owner_of_source.items():
        files[src] = lib
    for folder in sorted({t["folder"] for t in graph.values()}):
        for root, _dirs, names in os.walk(os.path.join(source_dir, folder)):
            for n in names:
                if n.endswith(".h"):
                    rel = os.path.relpath(os.path.join(root, n), source_dir)
                    home = header_home(rel, owner_of_source)
                    if home is None:
                        problems.append(f"{rel}: header of no library (add it to HEADER_HOMES)")
                    else:
                        files.setdefault(rel, home)

    for rel, lib in sorted(files.items()):
        path = os.path.join(source_dir, rel)
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        below = closure(lib)
        for kind, inc in INCLUDE.findall(text):
            if kind == "<":
                if lib in WINDOW_FREE or lib in NO_WIDGETS:
                    module = qt_module_of(inc, qt_include)
                    if module and (lib in WINDOW_FREE or module != "QtGui"):
                        problems.append(f"{rel} ({lib}) includes <{inc}> of {module}: "
                                        "a window-free library")
                continue
            if not os.path.exists(os.path.join(source_dir, inc)):
                continue  # generated (moc output, version values)
            home = header_home(inc, owner_of_source)
            if home is None or home == lib:
                continue
            if home not in below:
                problems.append(f"{rel} ({lib}) includes {inc} ({home}): not below it")
    return problems


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    source_dir, graph_file, qt_include = argv[1:]
    if not os.path.isdir(os.path.join(qt_include, "QtWidgets")):
        print(f"{qt_include}: no QtWidgets folder; give the folder holding Qt's module headers")
        return 2
    problems = check(source_dir, read_graph(graph_file), qt_include)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} layering problem(s)")
        return 1
    print("layering: every link and include runs downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
