#!/usr/bin/env python3
"""Compares the band measurements of two varnex binaries on the same projects.

Every IMAGE given (or every .tif beside a .gpd of the same name under a folder given) is measured
with `varnex measure IMAGE --json --raw` by both binaries, in the image's folder. Per trace the
verdict, reason and order must be equal, θ, the centre offset and the blur within --deg (0.01°),
σ and the contrast within --rel (1 %). Prints the largest differences (over all traces and over
those neither binary calls "no band", whose fits of noise move with any change of rounding) and
the traces that differ; exit status 1 when any does.

Usage: scripts/compare_measure.py OLD_VARNEX NEW_VARNEX PATH... [--deg 0.01] [--rel 0.01]
"""
import argparse
import json
import os
import subprocess
import sys

ANGLES = ("theta", "rawTheta", "firstOrderTheta", "centreOffset", "blur", "derivativeTheta")
RELATIVE = ("sigma", "contrast")
EQUAL = ("verdict", "reason", "order")


def images(paths):
    for p in paths:
        if os.path.isdir(p):
            for root, _, files in sorted(os.walk(p)):
                for f in sorted(files):
                    stem, ext = os.path.splitext(f)
                    if ext == ".tif" and os.path.exists(os.path.join(root, stem + ".gpd")):
                        yield os.path.join(root, f)
        else:
            yield p


def measure(varnex, image):
    out = subprocess.run([varnex, "measure", os.path.basename(image), "--json", "--raw"],
                         cwd=os.path.dirname(os.path.abspath(image)), capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit("%s measure failed on %s: %s" % (varnex, image, out.stderr))
    return json.loads(out.stdout)["traces"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("paths", nargs="+")
    ap.add_argument("--deg", type=float, default=0.01)
    ap.add_argument("--rel", type=float, default=0.01)
    args = ap.parse_args()
    args.old, args.new = os.path.abspath(args.old), os.path.abspath(args.new)
    worst = {k: (0.0, "") for k in ANGLES + RELATIVE}
    worstBand = dict(worst)   # over the traces both call a band (any verdict but "no band")
    traces = projects = 0
    differing = []
    for image in images(args.paths):
        projects += 1
        old, new = measure(args.old, image), measure(args.new, image)
        if len(old) != len(new):
            differing.append("%s: %d traces before, %d after" % (image, len(old), len(new)))
            continue
        for a, b in zip(old, new):
            traces += 1
            where = "%s trace %d" % (image, a["trace"])
            bad = [k for k in EQUAL if a[k] != b[k]]
            for k in ANGLES + RELATIVE:
                d = abs(a[k] - b[k])
                if k in RELATIVE:
                    d /= max(abs(a[k]), 1e-12) if a[k] or b[k] else 1
                if d > worst[k][0]:
                    worst[k] = (d, where)
                if d > worstBand[k][0] and "no band" not in (a["verdict"], b["verdict"]):
                    worstBand[k] = (d, where)
                if d > (args.rel if k in RELATIVE else args.deg):
                    bad.append(k)
            if bad:
                differing.append("%s: %s (%s -> %s)" % (where, ", ".join(bad),
                                                         json.dumps({k: a[k] for k in bad}),
                                                         json.dumps({k: b[k] for k in bad})))
    print("%d projects, %d traces" % (projects, traces))
    for k in ANGLES + RELATIVE:
        unit = "" if k in RELATIVE else " deg"
        print("  max |difference| %-16s %.3g%s%s" % (k, worst[k][0], unit, "  (%s)" % worst[k][1] if worst[k][1] else ""))
    print("  over the traces neither calls \"no band\":")
    for k in ANGLES + RELATIVE:
        unit = "" if k in RELATIVE else " deg"
        print("  max |difference| %-16s %.3g%s%s" % (k, worstBand[k][0], unit,
                                                    "  (%s)" % worstBand[k][1] if worstBand[k][1] else ""))
    print("%d traces differ beyond %.3g deg / %.3g relative or in verdict, reason or order" %
          (len(differing), args.deg, args.rel))
    for d in differing:
        print("  " + d)
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
