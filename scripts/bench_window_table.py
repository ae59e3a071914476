#!/usr/bin/env python3
"""Before/after table of `varnex bench-window` in one run.

    scripts/bench_window_table.py IMAGE AFTER_VARNEX [BEFORE_VARNEX] [--threads 15,2] [--repeat N]

Runs each case with each binary and each LP_NUM_THREADS value, alternating the binaries (and,
with --repeat N, N rounds of that, the order of the binaries swapped every round, so that the
machine's load falls on both alike), on SDL's offscreen driver unless SDL_VIDEODRIVER is set, and
prints Markdown tables of the medians over the rounds: frames painted, median and p90 frame ms,
frames/s (1000 / median), process CPU ms over the scenario, panels drawn and reused per frame and
the expensive passes; then the start-up with every panel. The load average before and after the
run is printed under the tables. BEFORE_VARNEX is a build of an older commit that already has the
verb.
"""
import json
import os
import statistics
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


def panels(r):
    if "panelsRedrawnPerFrame" not in r:
        return "(not counted)"
    return f"{r['panelsRedrawnPerFrame']:.1f} / {r['panelsReusedPerFrame']:.1f}"


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def median(rs, key):
    values = [r[key] for r in rs if r.get(key) is not None]
    return statistics.median(values) if values else None


def main():
    argv = sys.argv[1:]
    threads = [15, 2]
    repeat = 1
    if "--threads" in argv:
        i = argv.index("--threads")
        threads = [int(t) for t in argv[i + 1].split(",")]
        del argv[i:i + 2]
    if "--repeat" in argv:
        i = argv.index("--repeat")
        repeat = int(argv[i + 1])
        del argv[i:i + 2]
    image, after = argv[0], argv[1]
    before = argv[2] if len(argv) > 2 else None
    builds = [("before", before), ("after", after)] if before else [("after", after)]
    start_load = load()
    results = {}   # (case, threads, label) -> [json]
    for round_ in range(repeat):
        order = builds if round_ % 2 == 0 else list(reversed(builds))
        for name, args in CASES:
            for t in threads:
                for label, binary in order:
                    results.setdefault((name, t, label), []).append(run(binary, image, args, t))
    print("| case | build | threads | frames | median ms | p90 ms | frames/s | CPU ms | panels drawn / reused per frame | passes |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    startup = []
    for name, args in CASES:
        for t in threads:
            for label, _ in builds:
                rs = results[(name, t, label)]
                med = median(rs, "frameMsMedian")
                fps = 1000 / med if med > 0 else 0
                print(f"| {name} | {label} | {t} | {median(rs, 'framesPainted'):.0f} | {med:.0f} | "
                      f"{median(rs, 'frameMsP90'):.0f} | {fps:.1f} | {median(rs, 'cpuMs'):.0f} | "
                      f"{panels(rs[0])} | {passes(rs[0])} |", flush=True)
                if args[3] == "all" and args[1] == "idle":
                    startup.append((label, t, median(rs, "firstFrameMs"), median(rs, "startupFrameMsMax"),
                                    median(rs, "settledMs"), median(rs, "settleFrames")))
    print()
    print("| start-up, every panel | build | threads | first frame ms | longest later frame ms | frames until at rest | at rest ms |")
    print("|---|---|---|---|---|---|---|")
    for label, t, first, longest, rest, frames in startup:
        later = f"{longest:.0f}" if longest is not None else "(not measured)"
        print(f"| | {label} | {t} | {first:.0f} | {later} | {frames:.0f} | {rest:.0f} |")
    print()
    print(f"Medians of {repeat} round(s); load average {start_load} before, {load()} after.")


if __name__ == "__main__":
    main()
