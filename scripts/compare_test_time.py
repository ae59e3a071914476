#!/usr/bin/env python3
"""Compares the time the tests of two builds take, run in pairs so that both see the same load.

    scripts/compare_test_time.py --before OLD/build --after NEW/build [--jobs 4] [--out table.md]

Both build trees must be configured and built. The tests of each are listed with
`ctest --show-only=json-v1` (command, environment, working folder) and matched by name (the
gtest names and the e2e script names; a test renamed or moved to another program keeps its name).
Each matched pair is run back to back by one worker, the two builds taking turns at going first,
and both the wall time and the CPU time (user + system of the test and everything it waited
for, from wait4) are recorded. Whole-program tests (label e2e) run one at a time after the
others, as ctest runs them. Tests found in one build only are run too and reported apart.

Before measuring, the first test of every test program of both builds is run once unmeasured, so
that Mesa's shader cache of each build is warm.
"""

import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import threading
import time


def base_name(name):
    # A parameterised gtest's name carries its parameter's bytes (addresses that differ between
    # builds) after "  # GetParam() = ": the name before it is the test's.
    return name.split("  # GetParam()")[0]


def list_tests(build):
    out = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                         check=True, capture_output=True, text=True).stdout
    tests = {}
    for t in json.loads(out)["tests"]:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        env = {}
        for item in props.get("ENVIRONMENT", []):
            key, _, value = item.partition("=")
            env[key] = value
        tests[base_name(t["name"])] = {
            "command": t["command"],
            "cwd": props.get("WORKING_DIRECTORY", build),
            "env": env,
            "labels": props.get("LABELS", []),
            "timeout": float(props.get("TIMEOUT", 300) or 300),
        }
    return tests


def run_one(test, timeout):
    env = dict(os.environ)
    env.update(test["env"])
    start = time.monotonic()
    proc = subprocess.Popen(test["command"], cwd=test["cwd"], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    timer = threading.Timer(min(timeout, test["timeout"]),
                            lambda: os.killpg(proc.pid, 9))
    timer.start()
    _, status, usage = os.wait4(proc.pid, 0)
    timer.cancel()
    proc.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - start
    return {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "ok": status == 0}


def group_of(test):
    labels = test["labels"]
    if "e2e" in labels:
        return "e2e"
    if "gl" in labels:
        return "gl"
    return "engine"


def warm(tests, timeout):
    seen = set()
    for name, t in tests.items():
        program = t["command"][0] if t["command"] else ""
        if "gl" in t["labels"] and "e2e" not in t["labels"] and program not in seen:
            seen.add(program)
            run_one(t, timeout)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--before", help="build folder of the earlier commit")
    ap.add_argument("--after", help="build folder of the later commit")
    ap.add_argument("--jobs", type=int, default=4, help="pairs run side by side (not e2e)")
    ap.add_argument("--timeout", type=float, default=300)
    ap.add_argument("--filter", default="", help="only tests whose name contains this")
    ap.add_argument("--out", help="also write the tables (markdown) to this file")
    ap.add_argument("--json", help="write every measurement to this file")
    ap.add_argument("--from-json", help="only report the measurements a --json run wrote")
    args = ap.parse_args()
    if args.from_json:
        with open(args.from_json) as f:
            saved = json.load(f)
        results = {}
        for name, row in saved.items():
            results.setdefault(base_name(name), {}).update(row)
        report(results, args)
        return

    before, after = list_tests(args.before), list_tests(args.after)
    names = sorted(set(before) | set(after))
    if args.filter:
        names = [n for n in names if args.filter in n]
    warm(before, args.timeout)
    warm(after, args.timeout)

    results = {}
    lock = threading.Lock()
    done = [0]

    def pair(index, name):
        sides = [("before", before), ("after", after)]
        if index % 2:
            sides.reverse()
        row = {}
        for side, tests in sides:
            if name in tests:
                row[side] = run_one(tests[name], args.timeout)
        t = before.get(name) or after.get(name)
        row["group"] = group_of(t)
        with lock:
            results[name] = row
            done[0] += 1
            if done[0] % 25 == 0:
                print(f"{done[0]}/{len(names)} {time.strftime('%H:%M:%S')}", file=sys.stderr,
                      flush=True)

    def group_name(n):
        return group_of(before.get(n) or after.get(n))

    parallel = [n for n in names if group_name(n) != "e2e"]
    serial = [n for n in names if group_name(n) == "e2e"]
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        list(pool.map(lambda p: pair(*p), enumerate(parallel)))
    for i, n in enumerate(serial):
        pair(i, n)

    report(results, args)


def report(results, args):
    groups = ["engine", "gl", "e2e"]
    lines = []
    lines.append("| tests | n | before wall s | after wall s | change | before CPU s | after CPU s | change |")
    lines.append("|---|---|---|---|---|---|---|---|")

    def row(label, keys):
        bw = sum(results[k]["before"]["wall"] for k in keys)
        aw = sum(results[k]["after"]["wall"] for k in keys)
        bc = sum(results[k]["before"]["cpu"] for k in keys)
        ac = sum(results[k]["after"]["cpu"] for k in keys)
        pct = lambda b, a: f"{100.0 * (a - b) / b:+.1f} %" if b else "-"
        lines.append(f"| {label} | {len(keys)} | {bw:.1f} | {aw:.1f} | {pct(bw, aw)} | "
                     f"{bc:.1f} | {ac:.1f} | {pct(bc, ac)} |")

    paired = [k for k, r in results.items() if "before" in r and "after" in r]
    for g in groups:
        row(f"paired, {g}", [k for k in paired if results[k]["group"] == g])
    row("**paired, all**", paired)
    only_b = [k for k, r in results.items() if "after" not in r]
    only_a = [k for k, r in results.items() if "before" not in r]
    bw = sum(results[k]["before"]["wall"] for k in only_b)
    bc = sum(results[k]["before"]["cpu"] for k in only_b)
    aw = sum(results[k]["after"]["wall"] for k in only_a)
    ac = sum(results[k]["after"]["cpu"] for k in only_a)
    lines.append(f"| in one build only | {len(only_b)} / {len(only_a)} | {bw:.1f} | {aw:.1f} | | "
                 f"{bc:.1f} | {ac:.1f} | |")
    tb = sum(r["before"]["wall"] for r in results.values() if "before" in r)
    ta = sum(r["after"]["wall"] for r in results.values() if "after" in r)
    cb = sum(r["before"]["cpu"] for r in results.values() if "before" in r)
    ca = sum(r["after"]["cpu"] for r in results.values() if "after" in r)
    lines.append(f"| **every test of each build** | | {tb:.1f} | {ta:.1f} | "
                 f"{100.0 * (ta - tb) / tb:+.1f} % | {cb:.1f} | {ca:.1f} | "
                 f"{100.0 * (ca - cb) / cb:+.1f} % |")
    failed = [f"{k} ({side})" for k, r in results.items() for side in ("before", "after")
              if side in r and not r[side]["ok"]]
    lines.append("")
    lines.append("Failed: " + (", ".join(sorted(failed)) if failed else "none"))
    if only_b:
        lines.append("Before only: " + ", ".join(sorted(only_b)))
    if only_a:
        lines.append("After only: " + ", ".join(sorted(only_a)))
    lines.append("")
    lines.append("Slowest pairs (after, wall):")
    lines.append("")
    lines.append("| test | before wall | after wall | before CPU | after CPU |")
    lines.append("|---|---|---|---|---|")
    slow = sorted(paired, key=lambda k: -results[k]["after"]["wall"])[:25]
    for k in slow:
        b, a = results[k]["before"], results[k]["after"]
        lines.append(f"| {k} | {b['wall']:.1f} | {a['wall']:.1f} | {b['cpu']:.1f} | {a['cpu']:.1f} |")
    text = "\n".join(lines)
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text + "\n")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
