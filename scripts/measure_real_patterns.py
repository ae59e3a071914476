#!/usr/bin/env python3
"""Measures the band widths of the real patterns with `varnex measure` and tabulates them.

For each pattern (si_in, si_out5mm, si_out10mm, ni_r0c0 by default; background-corrected and raw
image; --only ni_r1c0 as a held-out nickel check, its five base zone axes those at ni_r0c0's; ni_r0c1
and ni_r2c2, another grain, with --extended only) a
project is written into a scratch folder: seven traces through zone axes predicted from the
pattern's fitted orientation and PC (the four base traces of tests/data/bands/make_projects.py and
the three the construction adds), the recommended PC, 20 kV and the cell. `varnex measure --json
--raw` measures them; the first-order θ of each band is compared with the Bragg angle of the
trace's first allowed reflection (the true indices are known from the zone axes).

With --extended every pair of predicted zone axes inside the pattern gives a trace as well
(distinct planes only), a larger set of bands to check the rule on.
With --calibrate PATTERN the correction is fitted on that pattern (background-corrected, seven
traces) with `varnex measure --calibrate` and the table is repeated with it applied.

Usage: scripts/measure_real_patterns.py [--varnex build/varnex] [--data DIR] [--extended]
       [--calibrate si_in] [--only NAME]... [--json OUT] [--verbose] [--keep DIR] [--before VARNEX]
"""
import argparse
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))
import make_demo as md  # noqa: E402

SEED = md.SEED
SI_BASE = {"A": (0, -1, 1), "B": (1, 0, 1), "C": (1, -1, 1), "H": (1, -2, 1), "I": (1, -1, 2)}
NI_ZONES = [(2, -1, 0), (2, 1, 0), (2, -1, 1), (2, 1, -1), (1, 1, 0)]
NI_BASE = [("0", "1"), ("2", "3"), ("4", "3"), ("4", "2")]


def diamond(h, k, l):
    return md.diamond_allowed(h, k, l)


def fcc(h, k, l):
    return all(c % 2 == 0 for c in (h, k, l)) or all(c % 2 for c in (h, k, l))


def zones_of(d):
    for v in d.values():
        if isinstance(v, dict) and "predicted_zone_axes_px" in v:
            return v["predicted_zone_axes_px"]
    return []


def pc_of(d):
    p = d["pc_this_project"]
    v = p.get("recommended") or p.get("value")
    return (v["x"], v["y"], v["z"])


def first_allowed(h, allowed):
    h = md.reduce(h)
    n = 1
    while not allowed(*(n * c for c in h)):
        n += 1
    return tuple(n * c for c in h)


def family(h):
    return "{" + "".join(str(c) for c in sorted((abs(c) for c in h), reverse=True)) + "}"


def seven_traces(zones, base):
    traces, planes = [], []
    for z1, z2 in base:
        (u1, p1), (u2, p2) = zones[z1], zones[z2]
        traces.append(md.line_through(p1, p2))
        planes.append(md.reduce(md.cross(u1, u2)))
    poles, axes = [], []
    for kind, f, s in SEED:
        if kind == 2:
            poles.append(md.crossing(traces[f], traces[s]))
            axes.append(md.reduce(md.cross(planes[f], planes[s])))
        else:
            traces.append(md.line_through(poles[f], poles[s]))
            planes.append(md.reduce(md.cross(axes[f], axes[s])))
    return traces, planes, True


def pair_traces(zones):
    traces, planes, seen = [], [], set()
    keys = list(zones)
    for i, a in enumerate(keys):
        for b in keys[i + 1:]:
            (u1, p1), (u2, p2) = zones[a], zones[b]
            if math.hypot(p1[0] - p2[0], p1[1] - p2[1]) < 0.15:
                continue
            pl = md.reduce(md.cross(u1, u2))
            key = max(pl, tuple(-c for c in pl))
            if key in seen or pl == (0, 0, 0):
                continue
            seen.add(key)
            traces.append(md.line_through(p1, p2))
            planes.append(pl)
    return traces, planes, False


def write_project(path, traces, seeded, kv, a, pc):
    lines = ["Software version=1.2.0", "GPD file version=1.1", "MP_file=", "Acc_volt=%.6f" % kv,
             "a=%.6f" % a, "b=%.6f" % a, "c=%.6f" % a, "alpha=%.6f" % 90, "beta=%.6f" % 90,
             "gamma=%.6f" % 90, "Nbr_of_lines=%d" % len(traces),
             "Nbr_of_connections=%d" % (len(SEED) if seeded else 0), "Nbr_of_connections_for_bands=0",
             "Proj_center_x=%.6f" % pc[0], "Proj_center_y=%.6f" % pc[1], "Proj_center_z=%.6f" % pc[2]]
    for i, v in enumerate((1, 0, 0, 0, 1, 0, 0, 0, 1)):
        lines.append("rotMx[%d]=%.6f" % (i, v))
    for i, t in enumerate(traces):
        lines += ["x0[%d]=%.6f" % (i, t[0]), "y0[%d]=%.6f" % (i, t[1]),
                  "a[%d]=%.6f" % (i, t[2]), "b[%d]=%.6f" % (i, t[3])]
    if seeded:
        for i, c in enumerate(SEED):
            lines.append("Connection[%d]=%d,%d,%d" % (i, *c))
    for i in range(len(traces)):
        lines.append("theta[%d]=%.6f" % (i, 0))
    for i in range(len(traces)):
        lines.append("OrdersOfReflection[%d]=1" % i)
    with open(path, "wb") as f:
        f.write("".join(l + "\r\n" for l in lines).encode("utf-16-le"))


def ni_r0c0_positions(data):
    """Where ni_r0c0's five base zone axes lie [pattern units]."""
    d = json.load(open(os.path.join(data, "ni_r0c0.json")))
    width = float(d["acquisition"]["pattern_width_px"])
    at = {tuple(e["uvw"]): (e["x_px"] / width, e["y_px"] / width) for e in zones_of(d)}
    return [at[u] for u in NI_ZONES]


def nearest_zones(allz, positions, name):
    """For another Ni pattern of the same grain (the zone axes indexed otherwise): the zone axes at
    those positions as its five base zone axes. Another grain has none there: --extended only."""
    zones = {}
    for i, (x, y) in enumerate(positions):
        u = min(allz, key=lambda u: math.hypot(allz[u][1][0] - x, allz[u][1][1] - y))
        if math.hypot(allz[u][1][0] - x, allz[u][1][1] - y) > 0.02:
            sys.exit("%s: no zone axis where ni_r0c0 has its base zone axes (another grain); use --extended" % name)
        zones[str(i)] = allz[u]
    return zones


def setup(data, name, extended):
    d = json.load(open(os.path.join(data, name + ".json")))
    width = float(d["acquisition"]["pattern_width_px"])
    allz = {tuple(e["uvw"]): (tuple(e["uvw"]), (e["x_px"] / width, e["y_px"] / width)) for e in zones_of(d)}
    if name.startswith("si"):
        a, allowed = 5.431, diamond
        zones = {k: allz[u] for k, u in SI_BASE.items()}
        base = md.BASE
    else:
        a, allowed = 3.5236, fcc
        zones = {str(i): allz[u] for i, u in enumerate(NI_ZONES)} if all(u in allz for u in NI_ZONES) else \
            None if extended else nearest_zones(allz, ni_r0c0_positions(data), name)
        base = NI_BASE
    if extended:
        inside = {u: v for u, v in allz.items() if 0.02 <= v[1][0] <= 0.98 and 0.02 <= v[1][1] <= 0.98}
        traces, planes, seeded = pair_traces(inside)
    else:
        traces, planes, seeded = seven_traces(zones, base)
    lam = md.wavelength(float(d["acquisition"]["beam_energy_kV"]))
    truth = []
    for p in planes:
        g = first_allowed(p, allowed)
        dsp = a / math.sqrt(sum(c * c for c in g))
        truth.append((family(g), math.degrees(math.asin(lam / (2 * dsp)))))
    if extended:   # bands the voltage's range holds (below 3.5 deg)
        keep = [i for i, t in enumerate(truth) if t[1] < 3.4]
        traces, truth = [traces[i] for i in keep], [truth[i] for i in keep]
    return dict(traces=traces, seeded=seeded, a=a, pc=pc_of(d), kv=float(d["acquisition"]["beam_energy_kV"]),
                truth=truth)


def measure(varnex, image, extra, cwd):
    out = subprocess.run([varnex, "measure", image, "--json"] + extra, cwd=cwd, capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit("varnex measure failed on %s: %s" % (image, out.stderr))
    return json.loads(out.stdout)


def run(args, work, calibrated_cwd=None):
    rows = []
    for name in args.only:
        s = setup(args.data, name, args.extended)
        # A project holds four base traces and what the construction adds; the extra traces are
        # measured four to a project.
        groups = [list(range(len(s["traces"])))] if s["seeded"] else \
            [list(range(i, min(i + 4, len(s["traces"])))) for i in range(0, len(s["traces"]), 4)]
        for kind in ("bgcorr", "raw"):
            for gi, group in enumerate(groups):
                folder = os.path.join(work, "%s_%s%s" % (name, kind, "_%d" % gi if args.extended else ""))
                os.makedirs(folder, exist_ok=True)
                image = os.path.join(folder, name + ".tif")
                shutil.copy(os.path.join(args.data, "%s_%s_8bit.tif" % (name, kind)), image)
                write_project(os.path.join(folder, name + ".gpd"), [s["traces"][i] for i in group], s["seeded"],
                              s["kv"], s["a"], s["pc"])
                cwd = calibrated_cwd or folder
                j = measure(args.varnex, image, [] if calibrated_cwd else ["--raw"], cwd)
                for t in j["traces"]:
                    index = group[t["trace"]]
                    fam, bragg = s["truth"][index]
                    dev = t["firstOrderTheta"] / bragg - 1 if t["order"] > 0 else None
                    rows.append(dict(pattern=name, kind=kind, trace=index, family=fam, bragg=bragg,
                                     verdict=t["verdict"], reason=t["reason"], order=t["order"],
                                     theta=t["firstOrderTheta"], sigma=t["sigma"], dev=dev, blur=t["blur"],
                                     contrast=t["contrast"], centre=t["centreOffset"]))
    return rows


def table(rows, title):
    fams = []
    for r in rows:
        if r["family"] not in fams:
            fams.append(r["family"])
    fams.sort(key=lambda f: sum(int(c) ** 2 for c in f[1:-1]))
    print("\n### " + title + "\n")
    print("| pattern | " + " | ".join(fams) + " | good | max / median |dev| |")
    print("|---|" + "---|" * len(fams) + "---|---|")
    groups = []
    for r in rows:
        g = (r["pattern"], r["kind"])
        if g not in groups:
            groups.append(g)
    for g in groups:
        cells, devs = [], []
        sel = [r for r in rows if (r["pattern"], r["kind"]) == g]
        for f in fams:
            items = []
            for r in sel:
                if r["family"] != f:
                    continue
                if r["verdict"] == "good":
                    items.append("%+.1f %%%s" % (100 * r["dev"], "" if r["order"] == 1 else " (n=%d)" % r["order"]))
                    devs.append(abs(r["dev"]))
                else:
                    items.append(r["verdict"])
            cells.append(", ".join(items))
        stat = "%.1f / %.1f %%" % (100 * max(devs), 100 * statistics.median(devs)) if devs else "—"
        print("| %s %s | %s | %d | %s |" % (g[0], g[1], " | ".join(cells), len(devs), stat))
    si = [abs(r["dev"]) for r in rows if r["pattern"].startswith("si") and r["verdict"] == "good"
          and r["family"] in ("{111}", "{220}", "{311}")]
    if si:
        print("\nSilicon {111}/{220}/{311} good: %d, max %.1f %%, median %.1f %%" %
              (len(si), 100 * max(si), 100 * statistics.median(si)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--varnex", default=os.path.join(HERE, "..", "build", "app", "varnex"))
    ap.add_argument("--data", default=os.path.join(HERE, "..", "..", "shared", "data", "real-patterns"))
    ap.add_argument("--extended", action="store_true")
    ap.add_argument("--calibrate", default="")
    ap.add_argument("--only", action="append")
    ap.add_argument("--json", default="")
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--keep", default="", help="write the projects into this folder and keep them")
    ap.add_argument("--before", default="", help="another varnex binary measured first, in the same run")
    args = ap.parse_args()
    args.varnex = os.path.abspath(args.varnex)
    if not args.only:
        args.only = ["si_in", "si_out5mm", "si_out10mm", "ni_r0c0"]
    work = os.path.abspath(args.keep) if args.keep else tempfile.mkdtemp(prefix="varnex-measure-")
    os.makedirs(work, exist_ok=True)
    try:
        out = {}
        if args.before:
            after = args.varnex
            args.varnex = os.path.abspath(args.before)
            out["before"] = run(args, os.path.join(work, "before"))
            table(out["before"], "Before (%s), uncalibrated" % args.before)
            args.varnex = after
        rows = run(args, work)
        table(rows, "Uncalibrated" + (" (all zone-axis pairs)" if args.extended else ""))
        if args.verbose:
            for r in rows:
                print("%s %s %2d %s n=%d %s θ=%.3f B=%.3f dev=%s blur=%.3f c=%.3f ctr=%.2f %s" % (
                    r["pattern"], r["kind"], r["trace"], r["family"], r["order"], r["verdict"], r["theta"],
                    r["bragg"], "%+.1f%%" % (100 * r["dev"]) if r["dev"] is not None else "-", r["blur"],
                    r["contrast"], r["centre"], r["reason"]))
        out["uncalibrated"] = rows
        if args.calibrate:
            cal = os.path.join(work, "calibration")
            os.makedirs(cal)
            s = setup(args.data, args.calibrate, False)
            image = os.path.join(cal, args.calibrate + ".tif")
            shutil.copy(os.path.join(args.data, "%s_bgcorr_8bit.tif" % args.calibrate), image)
            write_project(os.path.join(cal, args.calibrate + ".gpd"), s["traces"], s["seeded"], s["kv"], s["a"], s["pc"])
            res = subprocess.run([args.varnex, "measure", image, "--calibrate"], cwd=cal, capture_output=True, text=True)
            print("\n" + (res.stdout.strip().splitlines() or [""])[-1] + res.stderr.strip())
            if res.returncode == 0:
                crow = run(args, work, calibrated_cwd=cal)
                table(crow, "Calibrated on %s" % args.calibrate)
                out["calibrated"] = crow
        if args.json:
            json.dump(out, open(args.json, "w"), indent=1)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
