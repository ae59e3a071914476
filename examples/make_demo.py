#!/usr/bin/env python3
"""Writes examples/si_in.gpd, the demo project of the silicon pattern si_in.

The four base traces join zone axes whose pixel positions were predicted from the fitted
orientation and pattern centre of si_in (see README.md here): each trace runs through two zone
axes, so its plane (hkl) is the cross product of their [uvw]. The construction log is the
twelve steps that complete the quadrilateral of the base traces (what the program itself appends
after the fourth base trace). Every trace gets the Bragg angle of its first allowed reflection of
silicon (diamond cubic, a = 5.431 A) at 20 kV, so the lattice search has widths to work with until
widths measured on the pattern itself replace them.

Usage: python3 examples/make_demo.py   (run from the repository root)
"""
import math

WIDTH = 480.0
A_SI = 5.431
PC = (0.5192, 0.154, 0.4855)          # fitted PC, fractions of the pattern width
KV = 20.0

# Zone axes used, with their predicted pixel positions (x right, y down).
ZONES = {
    "A": ((0, -1, 1), (111.67, 129.69)),
    "B": ((1, 0, 1), (389.54, 139.15)),
    "C": ((1, -1, 1), (246.71, 231.15)),
    "H": ((1, -2, 1), (147.34, 295.16)),
    "I": ((1, -1, 2), (249.74, 134.39)),
}
BASE = [("A", "B"), ("A", "C"), ("B", "C"), ("H", "I")]

SEED = [(2, 0, 1), (2, 0, 2), (2, 0, 3), (2, 1, 2), (2, 1, 3), (2, 2, 3),
        (1, 0, 5), (1, 2, 3), (1, 1, 4), (2, 4, 5), (2, 5, 6), (2, 4, 6)]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def reduce(v):
    g = 0
    for c in v:
        g = math.gcd(g, abs(c))
    return tuple(c // g for c in v) if g else v


def wavelength(kv):
    v = kv * 1000.0
    return 12.2639 / math.sqrt(v + 9.7845e-7 * v * v)


def diamond_allowed(h, k, l):
    if all(c % 2 for c in (h, k, l)):
        return True
    return all(c % 2 == 0 for c in (h, k, l)) and (h + k + l) % 4 == 0


def bragg_theta(hkl):
    hkl = reduce(hkl)
    n = 1
    while not diamond_allowed(*(n * c for c in hkl)):
        n += 1
    d = A_SI / math.sqrt(sum((n * c) ** 2 for c in hkl))
    return math.asin(wavelength(KV) / (2 * d))


def line_through(p, q):
    dx, dy = q[0] - p[0], q[1] - p[1]
    n = math.hypot(dx, dy)
    return (p[0], p[1], dx / n, dy / n)


def crossing(t, u):
    # Solve t.p + s t.d = u.p + r u.d for the pattern point.
    det = t[2] * (-u[3]) - t[3] * (-u[2])
    s = ((u[0] - t[0]) * (-u[3]) - (u[1] - t[1]) * (-u[2])) / det
    return (t[0] + s * t[2], t[1] + s * t[3])


def main():
    traces, planes = [], []
    for z1, z2 in BASE:
        (uvw1, p1), (uvw2, p2) = ZONES[z1], ZONES[z2]
        traces.append(line_through((p1[0] / WIDTH, p1[1] / WIDTH), (p2[0] / WIDTH, p2[1] / WIDTH)))
        planes.append(reduce(cross(uvw1, uvw2)))
    poles, axes = [], []
    for kind, first, second in SEED:
        if kind == 2:
            poles.append(crossing(traces[first], traces[second]))
            axes.append(reduce(cross(planes[first], planes[second])))
        else:
            traces.append(line_through(poles[first], poles[second]))
            planes.append(reduce(cross(axes[first], axes[second])))

    lines = ["Software version=1.2.0", "GPD file version=1.1", "MP_file=",
             "Acc_volt=%.6f" % KV, "a=%.6f" % A_SI, "b=%.6f" % A_SI, "c=%.6f" % A_SI,
             "alpha=%.6f" % 90, "beta=%.6f" % 90, "gamma=%.6f" % 90,
             "Nbr_of_lines=%d" % len(traces), "Nbr_of_connections=%d" % len(SEED),
             "Nbr_of_connections_for_bands=0",
             "Proj_center_x=%.6f" % PC[0], "Proj_center_y=%.6f" % PC[1], "Proj_center_z=%.6f" % PC[2]]
    for i, v in enumerate((1, 0, 0, 0, 1, 0, 0, 0, 1)):
        lines.append("rotMx[%d]=%.6f" % (i, v))
    for i, t in enumerate(traces):
        lines += ["x0[%d]=%.6f" % (i, t[0]), "y0[%d]=%.6f" % (i, t[1]),
                  "a[%d]=%.6f" % (i, t[2]), "b[%d]=%.6f" % (i, t[3])]
    for i, c in enumerate(SEED):
        lines.append("Connection[%d]=%d,%d,%d" % (i, *c))
    for i, p in enumerate(planes):
        lines.append("theta[%d]=%.6f" % (i, bragg_theta(p)))
    for i in range(len(traces)):
        lines.append("OrdersOfReflection[%d]=1" % i)
    with open("examples/si_in.gpd", "wb") as f:
        f.write("".join(l + "\r\n" for l in lines).encode("utf-16-le"))
    for i, p in enumerate(planes):
        print("trace %d (%d %d %d) theta %.5f rad" % (i, *p, bragg_theta(p)))
    for i, a in enumerate(axes):
        print("pole %d [%d %d %d] at (%.1f, %.1f) px" % (i, *a, poles[i][0] * WIDTH, poles[i][1] * WIDTH))


if __name__ == "__main__":
    main()
