#!/usr/bin/env python3
"""Checks that every source folder includes only its own layer and the layers below it.

The layers, lowest first, are the folders of LAYERS: a file in one of them may include
"folder/..." only for its own folder or a folder listed before it. Each include that breaks
this is reported as "path:line: ..." and the exit status is 1.

Usage: scripts/check_layers.py [ROOT]   (ROOT defaults to the repository holding this script)
"""
import pathlib
import re
import sys

LAYERS = ["model", "crystal", "io", "gui", "document", "render", "app"]
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([A-Za-z0-9_]+)/([^">]+)[">]')


def violations(root):
    """Yields (path, line number, text) for each include of a higher layer under root."""
    rank = {name: i for i, name in enumerate(LAYERS)}
    for layer in LAYERS:
        folder = root / layer
        if not folder.is_dir():
            continue
        for path in sorted(folder.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(lines, start=1):
                m = INCLUDE.match(line)
                if not m or m.group(1) not in rank:
                    continue
                included = m.group(1)
                if rank[included] > rank[layer]:
                    allowed = ", ".join(LAYERS[: rank[layer] + 1])
                    yield (path.relative_to(root), number,
                           f'{layer}/ may not include "{included}/{m.group(2)}" '
                           f"(it may include {allowed})")


def main(argv):
    root = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    found = list(violations(root))
    for path, number, text in found:
        print(f"{path}:{number}: {text}")
    if found:
        print(f"{len(found)} include(s) reach a higher layer; see docs/ARCHITECTURE.md")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
