#!/usr/bin/env python3
"""Lists the C++ functions longer than a limit in the source folders, and fails when there is one.

    scripts/check_function_length.py [--max 120] [--root DIR] [FOLDER ...]

A function's length is counted in lines from the line its name is on to its closing brace,
lambdas and local classes included. Tables (braced initialisers after `=`), namespaces, classes
and enums are not functions; their member functions are. Run by ctest as `function_length`.
"""
import argparse
import pathlib
import re
import sys

FOLDERS = ["app", "model", "crystal", "io", "gui", "document", "render", "bench", "fuzz"]
# Functions still over the limit, each with the work that splits it (none today).
KNOWN = {}

CONTAINER = re.compile(r"\b(namespace|class|struct|union|enum)\b[^()]*$|\bextern\s+\"C\"\s*$")
CONTROL = re.compile(r"^\s*(if|for|while|switch|catch|do|else|return|sizeof|alignof|decltype)\b")
SIGNATURE = re.compile(
    r"(~?[A-Za-z_][\w:<>,~ ]*?)\s*\((.*)\)\s*(const|noexcept|override|final|mutable|&|&&|\s|"
    r"->\s*[\w:<>,*& ]+|__attribute__\s*\(\(.*\)\))*\s*(:[^;{}]*)?$",
    re.S)


def strip(text):
    """The text with comments, string and character literals and preprocessor lines blanked,
    line breaks kept."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in " \t":
            out.append(c)
            i += 1
            continue
        if line_start and c == "#":
            # A directive, with its continuation lines.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append(" \n")
                    i += 2
                    continue
                out.append(" ")
                i += 1
            continue
        line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                out.append(" ")
                i += 1
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2:j]))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():   # digit separator: 1'000
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + (c if j < n else ""))
            i = j + 1
        else:
            out.append(c)
            if c == "\n":
                line_start = True
            i += 1
    return "".join(out)


def functions(path):
    """(name, first line, length in lines) of every function defined in the file."""
    text = strip(path.read_text(encoding="utf-8", errors="replace"))
    found = []
    # Each open brace: ("container" | "function" | "other", function name, first line).
    stack = []
    head_start = 0   # where the text before the next brace begins
    depth_in_function = 0
    i = 0
    while i < len(text):
        c = text[i]
        if depth_in_function:
            if c == "{":
                depth_in_function += 1
            elif c == "}":
                depth_in_function -= 1
                if depth_in_function == 0:
                    name, line = stack.pop()[1:]
                    end = text.count("\n", 0, i) + 1
                    found.append((name, line, end - line + 1))
                    head_start = i + 1
            i += 1
            continue
        if c == ";":
            head_start = i + 1
        elif c == "{":
            head = text[head_start:i]
            flat = " ".join(head.split())
            sig = SIGNATURE.search(flat)
            if CONTAINER.search(flat) or flat.endswith("extern \"C\""):
                stack.append(("container", None, 0))
            elif sig and not flat.endswith("=") and not CONTROL.match(flat) and "=" not in sig.group(1):
                name = sig.group(1).split()[-1] if sig.group(1).split() else "?"
                # The line the name is on.
                offset = head.rfind(name.split("::")[-1])
                line = text.count("\n", 0, head_start + max(offset, 0)) + 1
                stack.append(("function", name, line))
                depth_in_function = 1
            else:
                stack.append(("other", None, 0))
            head_start = i + 1
        elif c == "}":
            if stack:
                stack.pop()
            head_start = i + 1
        i += 1
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--max", type=int, default=120)
    parser.add_argument("--root", default=str(pathlib.Path(__file__).resolve().parent.parent))
    parser.add_argument("folders", nargs="*", default=FOLDERS)
    args = parser.parse_args()
    root = pathlib.Path(args.root)
    over, known = [], []
    for folder in args.folders:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h", ".hpp", ".cc") or not path.is_file():
                continue
            rel = path.relative_to(root).as_posix()
            for name, line, length in functions(path):
                if length > args.max:
                    key = f"{rel}:{name}"
                    (known if key in KNOWN else over).append((rel, line, name, length))
    for rel, line, name, length in known:
        print(f"known: {rel}:{line}: {name} is {length} lines ({KNOWN[f'{rel}:{name}']})")
    for rel, line, name, length in over:
        print(f"{rel}:{line}: {name} is {length} lines, over {args.max}")
    scanned = {pathlib.PurePosixPath(k.split(":")[0]).parts[0] for k in KNOWN} & set(args.folders)
    stale = {k for k in KNOWN if pathlib.PurePosixPath(k.split(":")[0]).parts[0] in scanned}
    stale -= {f"{r}:{n}" for r, _, n, _ in known}
    for key in sorted(stale):
        print(f"{key} is listed as a known exception but is no longer over {args.max} lines")
    return 1 if over or stale else 0


if __name__ == "__main__":
    sys.exit(main())
