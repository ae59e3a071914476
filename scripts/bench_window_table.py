#!/usr/bin/env python3
"""Before/after table of `varnex bench-window` in one run.

    scripts/bench_window_table.py IMAGE AFTER_VARNEX [BEFORE_VARNEX] [--threads 15,2]

Runs each case with each binary and each LP_NUM_THREADS value, alternating the binaries, on
SDL's offscreen driver unless SDL_VIDEODRIVER is set, and prints a Markdown table: frames painted,
median and p90 frame ms, frames/s (1000 / median), process CPU ms over the scenario, and the
expensive passes. BEFORE_VARNEX is a build of an older commit that already has the verb.
"""
import json
import os
import subprocess
import sys

CASES = [
    ("idle, default panels", ["--scenario", "idle", "--panels", "default", "--frames", "250"]),
    ("idle, every panel", ["--scenario", "idle", "--panels", "all", "--frames", "250"]),
    ("turning the stereographic view, Funk panel", ["--scenario", "turn-stereo", "--panels", "funk", "--frames", "12"]),
    ("same, every panel", ["--scenario", "turn-stereo", "--panels", "all", "--frames", "8"]),
    ("wheel-turning a base trace, every panel", ["--scenario", "wheel-trace", "--panels", "all", "--frames", "12"]),
]


def run(binary, image, args, threads):
    env = dict(os.environ)
    env["LP_NUM_THREADS"] = str(threads)
    env.setdefault("SDL_VIDEODRIVER", "offscreen")
    if env["SDL_VIDEODRIVER"] == "offscreen":
        env.pop("DISPLAY", None)
    out = subprocess.run([binary, "bench-window", image, "--json"] + args, env=env,
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)


def passes(r):
    p = r["passes"]
    keys = [("funkTransforms", "Funk"), ("funkResamples", "resampled"), ("funkRefinements", "refined"),
            ("masterTransforms", "master"), ("zoomPasses", "zoom"), ("zoomPreviews", "zoom look-ups"), ("profileSamplings", "profiles"),
            ("readBacks", "read-backs"), ("gnomonicDrawings", "gnomonic drawn")]
    return ", ".join(f"{label} {p[k]}" for k, label in keys if k in p)


def main():
    argv = sys.argv[1:]
    threads = [15, 2]
    if "--threads" in argv:
        i = argv.index("--threads")
        threads = [int(t) for t in argv[i + 1].split(",")]
        del argv[i:i + 2]
    image, after = argv[0], argv[1]
    before = argv[2] if len(argv) > 2 else None
    builds = [("before", before), ("after", after)] if before else [("after", after)]
    print("| case | build | threads | frames | median ms | p90 ms | frames/s | CPU ms | passes |")
    print("|---|---|---|---|---|---|---|---|---|")
    startup = []
    for name, args in CASES:
        for t in threads:
            for label, binary in builds:
                r = run(binary, image, args, t)
                fps = 1000 / r["frameMsMedian"] if r["frameMsMedian"] > 0 else 0
                print(f"| {name} | {label} | {t} | {r['framesPainted']} | {r['frameMsMedian']:.0f} | "
                      f"{r['frameMsP90']:.0f} | {fps:.1f} | {r['cpuMs']:.0f} | {passes(r)} |", flush=True)
                if args[3] == "all" and args[1] == "idle":
                    startup.append((label, t, r["firstFrameMs"], r.get("startupFrameMsMax"), r["settledMs"]))
    print()
    print("| start-up, every panel | build | threads | first frame ms | longest later frame ms | at rest ms |")
    print("|---|---|---|---|---|---|")
    for label, t, first, longest, rest in startup:
        later = f"{longest:.0f}" if longest is not None else "(not measured)"
        print(f"| | {label} | {t} | {first:.0f} | {later} | {rest:.0f} |")


if __name__ == "__main__":
    main()
