#!/usr/bin/env python3
"""Tests of check_layers.py on small made-up source trees."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = pathlib.Path(__file__).resolve().parent / "check_layers.py"


def write_tree(root, files):
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def run_checker(root):
    result = subprocess.run([sys.executable, str(CHECKER), str(root)], capture_output=True,
                            text=True, check=False)
    return result.returncode, result.stdout


class CheckLayersTest(unittest.TestCase):
    def test_includes_of_own_and_lower_layers_pass(self):
        with tempfile.TemporaryDirectory() as d:
            root = pathlib.Path(d)
            write_tree(root, {
                "model/geometry.h": '#pragma once\n#include <cstdint>\n#include "model/fixed_array.h"\n',
                "crystal/bragg.cpp": '#include "crystal/bragg.h"\n#include "model/geometry.h"\n',
                "document/engine.h": '#include "gui/window_manager.h"\n#include "io/backup.h"\n',
                "render/text.h": '#include <GL/glew.h>\n#include "gui/style.h"\n',
                # Folders that are no layer, and commented-out includes, are not looked at.
                "model/pattern_model.h": '#include "support/test_support.h"\n'
                                         '// #include "app/main.h"\n#include <stb/stb_image.h>\n',
                "app/main.cpp": '#include "render/text.h"\n#include "document/engine.h"\n',
                "tests/model/geometry_test.cpp": '#include "app/main.h"\n',
            })
            code, out = run_checker(root)
            self.assertEqual((code, out), (0, ""))

    def test_each_back_include_is_named_with_file_and_line(self):
        with tempfile.TemporaryDirectory() as d:
            root = pathlib.Path(d)
            write_tree(root, {
                "model/mouse.cpp": '#include "model/mouse.h"\n\n#include "gui/window_manager.h"\n',
                "crystal/zone_axis.cpp": '#include "crystal/zone_axis.h"\n  #  include <document/engine.h>\n',
                "io/backup.cpp": '#include "io/backup.h"\n#include "model/geometry.h"\n',
                "document/frame.h": '#pragma once\n#include "render/stereo_view.h"\n',
                "render/views/panel.cpp": '#include "app/planes_band.h"\n',
                "gui/controls.h": '#include "gui/input.h"\n',
            })
            code, out = run_checker(root)
            self.assertEqual(code, 1)
            reported = sorted(line.split(": ")[0] for line in out.splitlines() if ": " in line)
            self.assertEqual(reported, sorted([
                "model/mouse.cpp:3", "crystal/zone_axis.cpp:2", "document/frame.h:2",
                "render/views/panel.cpp:1"]))
            self.assertIn('model/mouse.cpp:3: model/ may not include "gui/window_manager.h" '
                          "(it may include model)", out)
            self.assertIn('crystal/zone_axis.cpp:2: crystal/ may not include "document/engine.h" '
                          "(it may include model, crystal)", out)


if __name__ == "__main__":
    unittest.main()
