#!/usr/bin/env python3
"""The layering check against planted faults: on a copy of the product folders and of the
library graph, each planted upward include or link must be found and named, and the copy
as it is must pass.

Usage: check_layers_test.py SOURCE_DIR GRAPH_FILE QT_INCLUDE_DIR
"""

import copy
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

SOURCE_DIR = GRAPH_FILE = QT_INCLUDE = None
FOLDERS = ("app", "broker", "controls", "devserver", "patient", "review", "signon", "tools")

# file of the copy, the line planted at its top, the problem the check must report
PLANTED_INCLUDES = [
    ("review/QELD_uMain.cpp", '#include "patient/QELD_uFrmPtMain.h"',
     "review/QELD_uMain.cpp (reviewwindows) includes patient/QELD_uFrmPtMain.h "
     "(patientwindows): not below it"),
    ("patient/QELD_uPtSelect.cpp", '#include "review/QELD_uPrePost.h"',
     "patient/QELD_uPtSelect.cpp (patientwindows) includes review/QELD_uPrePost.h "
     "(reviewwindows): not below it"),
    ("app/QELD_uObjects.cpp", '#include "app/QELD_uOkMsgDlg.h"',
     "app/QELD_uObjects.cpp (qeldcore) includes app/QELD_uOkMsgDlg.h (qeldapp): not below it"),
    ("review/QELD_uGetters.h", '#include "review/QELD_uMain.h"',
     "review/QELD_uGetters.h (reviewio) includes review/QELD_uMain.h (reviewwindows): "
     "not below it"),
    ("app/QELD_uOkMsgDlg.cpp", '#include "app/QeldWiring.h"',
     "app/QELD_uOkMsgDlg.cpp (qeldapp) includes app/QeldWiring.h (qeldwiring): not below it"),
    ("broker/WireCodec.cpp", '#include "broker/Trpcb.h"',
     "broker/WireCodec.cpp (kmqwire) includes broker/Trpcb.h (broker): not below it"),
    ("review/QELD_uReviewModel.cpp", "#include <QWidget>",
     "review/QELD_uReviewModel.cpp (reviewcore) includes <QWidget> of QtWidgets: "
     "a window-free library"),
    ("signon/VCEdit_logic.cpp", "#include <QLineEdit>",
     "signon/VCEdit_logic.cpp (signonlogic) includes <QLineEdit> of QtWidgets: "
     "a window-free library"),
    ("signon/Loginfrm_logic.h", '#include "signon/Loginfrm.h"',
     "signon/Loginfrm_logic.h (signonlogic) includes signon/Loginfrm.h (signon): not below it"),
    ("patient/QELD_uFrmPtMain_logic.h", "#include <QPainter>",
     "patient/QELD_uFrmPtMain_logic.h (patientlogic) includes <QPainter> of QtGui: "
     "a window-free library"),
]


def add_link(graph, lib, link):
    graph[lib]["links"].append(link)


def add_source(graph, lib, source):
    graph[lib]["sources"].append(source)


def add_library(graph, lib, _arg):
    graph[lib] = {"folder": "review", "sources": [], "links": ["qeldapp"]}


# change to the graph, its arguments, the problem the check must report
PLANTED_GRAPH = [
    (add_link, ("reviewwindows", "patientwindows"),
     "reviewwindows links patientwindows: not below it"),
    (add_link, ("patientwindows", "reviewwindows"),
     "patientwindows links reviewwindows: not below it"),
    (add_link, ("qeldcore", "qeldapp"), "qeldcore links qeldapp: not below it"),
    (add_link, ("qeldcore", "Qt6::Widgets"), "qeldcore links Qt6::Widgets: a window-free library"),
    (add_link, ("patientlogic", "Qt6::Gui"), "patientlogic links Qt6::Gui: a window-free library"),
    (add_link, ("signonlogic", "Qt6::Widgets"),
     "signonlogic links Qt6::Widgets: a window-free library"),
    (add_source, ("broker", "signon/RpcSLogin.cpp"),
     "broker: compiles signon/RpcSLogin.cpp from outside its folder broker/"),
    (add_library, ("reviewextra", None),
     "reviewextra: library without a row in the table of allowed edges"),
]


class LayeringCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="layering-")
        for folder in FOLDERS:
            shutil.copytree(os.path.join(SOURCE_DIR, folder), os.path.join(cls.tmp, folder),
                            ignore=shutil.ignore_patterns("*.html", "*.png", "corpus"))
        cls.graph = check_layers.read_graph(GRAPH_FILE)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_tree_as_it_is_passes(self):
        self.assertEqual(check_layers.check(self.tmp, self.graph, QT_INCLUDE), [])

    def test_planted_include_is_named(self):
        for rel, line, expected in PLANTED_INCLUDES:
            with self.subTest(file=rel, include=line):
                path = os.path.join(self.tmp, rel)
                with open(path, encoding="utf-8") as f:
                    original = f.read()
                try:
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(line + "\n" + original)
                    problems = check_layers.check(self.tmp, self.graph, QT_INCLUDE)
                finally:
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(original)
                self.assertEqual(problems, [expected])

    def test_planted_graph_edge_is_named(self):
        for change, args, expected in PLANTED_GRAPH:
            with self.subTest(change=change.__name__, args=args):
                graph = copy.deepcopy(self.graph)
                change(graph, *args)
                self.assertIn(expected, check_layers.check(self.tmp, graph, QT_INCLUDE))

    def test_command_fails_on_a_problem(self):
        path = os.path.join(self.tmp, "review/QELD_uMain.cpp")
        with open(path, encoding="utf-8") as f:
            original = f.read()
        try:
            with open(path, "w", encoding="utf-8") as f:
                f.write('#include "patient/QELD_uFrmPtMain.h"\n' + original)
            rc = check_layers.main(["check_layers.py", self.tmp, GRAPH_FILE, QT_INCLUDE])
        finally:
            with open(path, "w", encoding="utf-8") as f:
                f.write(original)
        self.assertEqual(rc, 1)
        self.assertEqual(check_layers.main(["check_layers.py", self.tmp, GRAPH_FILE, QT_INCLUDE]),
                         0)


if __name__ == "__main__":
    SOURCE_DIR, GRAPH_FILE, QT_INCLUDE = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
