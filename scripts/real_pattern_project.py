#!/usr/bin/env python3
"""Writes a project (.gpd) for a real pattern from the zone axes predicted in its metadata JSON.

As examples/make_demo.py does for the demo: four base traces each join two predicted zone axes,
the construction log completes their quadrilateral (seven traces, nine poles), and the bands get
the Bragg angle of their first allowed reflection. With --one-width only trace 0 keeps its width
and the others are declared as band connections along the zones where the zone law holds for
the true indices (G_target = G_reference + k G_direction), as a user derives widths.

Usage: scripts/real_pattern_project.py PATTERN.json OUT.gpd [--one-width] [--width-error F]
  (F: relative error put on the widths, e.g. 0.03 for +3 %, alternating in sign over the traces)
"""
import argparse
import itertools
import json
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
from make_demo import SEED, cross, crossing, line_through, wavelength  # noqa: E402


def reduce(v):
    g = 0
    for c in v:
        g = math.gcd(g, abs(int(c)))
    return tuple(int(c) // g for c in v) if g else tuple(v)


def allowed(structure, h, k, l):
    odd = all(c % 2 for c in (h, k, l))
    even = all(c % 2 == 0 for c in (h, k, l))
    if structure == "diamond":
        return odd or (even and (h + k + l) % 4 == 0)
    return odd or even   # fcc


def first_allowed(structure, hkl):
    n = 1
    while not allowed(structure, *(n * c for c in hkl)):
        n += 1
    return tuple(n * c for c in hkl)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("json")
    ap.add_argument("out")
    ap.add_argument("--one-width", action="store_true")
    ap.add_argument("--width-error", type=float, default=0.0)
    args = ap.parse_args()
    d = json.load(open(args.json))
    acq = d["acquisition"]
    width = float(acq["pattern_width_px"])
    kv = float(acq["beam_energy_kV"])
    a = float(d["material"]["lattice_parameters"]["a_A"])
    structure = "diamond" if "diamond" in d["material"].get("structure", "") else "fcc"
    pcp = d["pc_this_project"]
    pc = pcp.get("recommended", pcp.get("value"))
    orient = d.get("orientation_derived_by_fit") or d.get("orientation_source")
    zones = [(tuple(z["uvw"]), (z["x_px"] / width, z["y_px"] / width)) for z in orient["predicted_zone_axes_px"]]
    zones = [z for z in zones if 0 <= z[1][0] <= 1 and 0 <= z[1][1] <= 1][:10]
    # The base whose seven traces have the lowest indices, among well spread ones: a triangle of
    # three zones (area at least a twentieth of the pattern) and a chord through two others. (At
    # a tenth, si_in's one low-index triangle, 0.058, was refused and every plane left had even
    # indices: such bands span only a sublattice of silicon's, a cell of half its edge.)
    def build(base):
        traces, planes = [], []
        for z1, z2 in base:
            (uvw1, p1), (uvw2, p2) = zones[z1], zones[z2]
            traces.append(line_through(p1, p2))
            planes.append(reduce(cross(uvw1, uvw2)))
        poles, axes = [], []
        for kind, first, second in SEED:
            if kind == 2:
                poles.append(crossing(traces[first], traces[second]))
                axes.append(reduce(cross(planes[first], planes[second])))
            else:
                traces.append(line_through(poles[first], poles[second]))
                planes.append(reduce(cross(axes[first], axes[second])))
        return traces, planes

    best = None
    for i, j, k in itertools.combinations(range(len(zones)), 3):
        (p, q, r) = (zones[i][1], zones[j][1], zones[k][1])
        area = abs((q[0] - p[0]) * (r[1] - p[1]) - (r[0] - p[0]) * (q[1] - p[1])) / 2
        if area < 0.05:
            continue
        rest = [m for m in range(len(zones)) if m not in (i, j, k)]
        for chord in itertools.combinations(rest, 2):
            base = [(i, j), (i, k), (j, k), chord]
            try:
                _, planes = build(base)
            except (ZeroDivisionError, ValueError):
                continue
            if any(p == (0, 0, 0) for p in planes):
                continue
            if len({max(p, tuple(-c for c in p)) for p in planes}) < 7:
                continue
            # Three independent plane normals at least.
            if all(cross(cross(planes[0], planes[1]), p) == (0, 0, 0) or
                   sum(x * y for x, y in zip(cross(planes[0], planes[1]), p)) == 0 for p in planes):
                continue
            cost = sum(sum(c * c for c in first_allowed(structure, p)) for p in planes)
            if best is None or cost < best[0]:
                best = (cost, base)
    traces, planes = build(best[1])
    lam = wavelength(kv)
    g = [first_allowed(structure, p) for p in planes]
    theta = []
    for t, hkl in enumerate(g):
        dspace = a / math.sqrt(sum(c * c for c in hkl))
        s = lam / (2 * dspace) * (1 + (args.width_error if t % 2 == 0 else -args.width_error))
        theta.append(math.asin(s))
    connections = []
    if args.one_width:
        known = {0}
        changed = True
        while changed:
            changed = False
            for target in range(len(traces)):
                if target in known:
                    continue
                for r, dd in itertools.permutations(range(len(traces)), 2):
                    if r not in known or target in (r, dd):
                        continue
                    # One zone: the three planes share an axis.
                    z = cross(planes[r], planes[dd])
                    if sum(x * y for x, y in zip(z, planes[target])) != 0:
                        continue
                    # The zone law for the true vectors: G_t -+ G_r parallel to G_d.
                    ok = any(cross(tuple(gt - sr * gr for gt, gr in zip(g[target], g[r])), g[dd]) == (0, 0, 0)
                             for sr in (1, -1))
                    if ok:
                        connections.append((r, dd, target))
                        known.add(target)
                        changed = True
                        break
        theta = [theta[0]] + [0.0] * (len(traces) - 1)
    lines = ["Software version=1.2.0", "GPD file version=1.1", "MP_file=",
             "Acc_volt=%.6f" % kv, "a=1.000000", "b=1.000000", "c=1.000000",
             "alpha=90.000000", "beta=90.000000", "gamma=90.000000",
             "Nbr_of_lines=%d" % len(traces), "Nbr_of_connections=%d" % len(SEED),
             "Nbr_of_connections_for_bands=%d" % len(connections),
             "Proj_center_x=%.6f" % pc["x"], "Proj_center_y=%.6f" % pc["y"], "Proj_center_z=%.6f" % pc["z"]]
    for i, v in enumerate((1, 0, 0, 0, 1, 0, 0, 0, 1)):
        lines.append("rotMx[%d]=%.6f" % (i, v))
    for i, t in enumerate(traces):
        lines += ["x0[%d]=%.6f" % (i, t[0]), "y0[%d]=%.6f" % (i, t[1]),
                  "a[%d]=%.6f" % (i, t[2]), "b[%d]=%.6f" % (i, t[3])]
    for i, c in enumerate(SEED):
        lines.append("Connection[%d]=%d,%d,%d" % (i, *c))
    for i, c in enumerate(connections):
        lines.append("ConnectionsForBand[%d]=%d,%d,%d" % (i, *c))
    for i, th in enumerate(theta):
        lines.append("theta[%d]=%.6f" % (i, th))
    for i in range(len(traces)):
        lines.append("OrdersOfReflection[%d]=1" % i)
    with open(args.out, "wb") as f:
        f.write("".join(l + "\r\n" for l in lines).encode("utf-16-le"))
    print("traces %d, band connections %d, planes %s" % (len(traces), len(connections), g))


if __name__ == "__main__":
    main()
