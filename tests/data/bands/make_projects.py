"""Writes the band-width test projects of this folder: si_out5mm, si_out10mm_raw and si_in_raw
(the raw images) and ni_r0c0, each with seven traces through zone axes predicted from the pattern's fitted
orientation and PC (the four base traces join two zone axes each; the construction log completes
their quadrilateral as the program does), the PC of the pattern's metadata, 20 kV, the cell of the
phase, no widths.
Prints the Bragg angle of each trace's first allowed reflection.

Usage: python3 tests/data/bands/make_projects.py FOLDER_WITH_THE_PATTERNS_AND_THEIR_JSON
(run from the repository root; the images are copied from that folder).
"""
import json, math, os, sys, shutil
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'examples'))
import make_demo as md
HERE = os.path.dirname(os.path.abspath(__file__))
SRC = sys.argv[1] if len(sys.argv) > 1 else '.'

SEED = md.SEED
def zones_of(d):
    for k,v in d.items():
        if isinstance(v,dict) and 'predicted_zone_axes_px' in v: return v['predicted_zone_axes_px']
def pc_of(d):
    p=d['pc_this_project']; v=p.get('recommended') or p.get('value'); return (v['x'],v['y'],v['z'])
def family(h):
    return tuple(sorted(abs(c) for c in md.reduce(h)))
def build(name, image_out, zones, base, width, a, allowed, kv=20.0, pc=None, seeded=True):
    traces, planes = [], []
    for z1, z2 in base:
        (u1,p1),(u2,p2) = zones[z1], zones[z2]
        traces.append(md.line_through((p1[0]/width,p1[1]/width),(p2[0]/width,p2[1]/width)))
        planes.append(md.reduce(md.cross(u1,u2)))
    poles, axes = [], []
    seed = SEED if seeded else []
    for kind, f, s in seed:
        if kind == 2:
            poles.append(md.crossing(traces[f],traces[s])); axes.append(md.reduce(md.cross(planes[f],planes[s])))
        else:
            traces.append(md.line_through(poles[f],poles[s])); planes.append(md.reduce(md.cross(axes[f],axes[s])))
    lam = md.wavelength(kv)
    def bragg(h):
        h = md.reduce(h); n=1
        while not allowed(*(n*c for c in h)): n+=1
        d = a/math.sqrt(sum((n*c)**2 for c in h)); return math.asin(lam/(2*d)), n
    lines = ["Software version=1.2.0","GPD file version=1.1","MP_file=","Acc_volt=%.6f"%kv,
             "a=%.6f"%a,"b=%.6f"%a,"c=%.6f"%a,"alpha=%.6f"%90,"beta=%.6f"%90,"gamma=%.6f"%90,
             "Nbr_of_lines=%d"%len(traces),"Nbr_of_connections=%d"%len(seed),"Nbr_of_connections_for_bands=0",
             "Proj_center_x=%.6f"%pc[0],"Proj_center_y=%.6f"%pc[1],"Proj_center_z=%.6f"%pc[2]]
    for i,v in enumerate((1,0,0,0,1,0,0,0,1)): lines.append("rotMx[%d]=%.6f"%(i,v))
    for i,t in enumerate(traces):
        lines += ["x0[%d]=%.6f"%(i,t[0]),"y0[%d]=%.6f"%(i,t[1]),"a[%d]=%.6f"%(i,t[2]),"b[%d]=%.6f"%(i,t[3])]
    for i,c in enumerate(seed): lines.append("Connection[%d]=%d,%d,%d"%(i,*c))
    for i,p in enumerate(planes): lines.append("theta[%d]=%.6f"%(i,0))
    for i in range(len(traces)): lines.append("OrdersOfReflection[%d]=1"%i)
    gpd = image_out.rsplit('.',1)[0]+'.gpd'
    open(gpd,'wb').write("".join(l+"\r\n" for l in lines).encode('utf-16-le'))
    truth = []
    for p in planes:
        th, n = bragg(p); hh = [n*c for c in md.reduce(p)]
        truth.append({'plane': p, 'hkl': hh, 'family': family(hh), 'theta': math.degrees(th)})
    return truth
def diamond(h,k,l): return md.diamond_allowed(h,k,l)
def fcc(h,k,l): return all(c%2==0 for c in (h,k,l)) or all(c%2 for c in (h,k,l))
def silicon(pattern, image, out_name):
    """A silicon project: the five base zone axes of the pattern's metadata, its image copied."""
    d = json.load(open(f'{SRC}/{pattern}.json'))
    z = {tuple(e['uvw']): (tuple(e['uvw']), (e['x_px'], e['y_px'])) for e in zones_of(d)}
    Z = {'A': z[(0, -1, 1)], 'B': z[(1, 0, 1)], 'C': z[(1, -1, 1)], 'H': z[(1, -2, 1)], 'I': z[(1, -1, 2)]}
    img = f'{HERE}/{out_name}.tif'
    shutil.copy(f'{SRC}/{image}', img)
    return build('si', img, Z, md.BASE, 480.0, 5.431, diamond, pc=pc_of(d))
if __name__ == '__main__':
    out = {}
    out['si_out5mm'] = silicon('si_out5mm', 'si_out5mm_bgcorr_8bit.tif', 'si_out5mm')
    # The raw images (not background-corrected) of si_out10mm and si_in, the screen's intensity as
    # recorded.
    out['si_out10mm_raw'] = silicon('si_out10mm', 'si_out10mm_raw_8bit.tif', 'si_out10mm_raw')
    out['si_in_raw'] = silicon('si_in', 'si_in_raw_8bit.tif', 'si_in_raw')
    d = json.load(open(f'{SRC}/ni_r0c0.json'))
    z = {tuple(e['uvw']): (tuple(e['uvw']), (e['x_px'], e['y_px'])) for e in zones_of(d)}
    zones = [(2, -1, 0), (2, 1, 0), (2, -1, 1), (2, 1, -1), (1, 1, 0)]
    Z = {str(i): z[u] for i, u in enumerate(zones)}
    img = f'{HERE}/ni_r0c0.tif'
    shutil.copy(f'{SRC}/ni_r0c0_bgcorr_8bit.tif', img)
    out['ni_r0c0'] = build('ni', img, Z, [('0', '1'), ('2', '3'), ('4', '3'), ('4', '2')], 60.0, 3.5236, fcc, pc=pc_of(d))
    # Four more traces of the same pattern, each joining two predicted zone axes (no construction):
    # three {420} bands, 3.5 recorded pixels across, and a {311}.
    pairs = [((2, 0, -1), (2, 1, -1)), ((2, 0, 1), (2, -1, 1)), ((2, 1, 0), (2, 1, -1)), ((2, -1, 1), (3, -1, 0))]
    Z = {str(u): z[u] for pair in pairs for u in pair}
    img = f'{HERE}/ni_r0c0_pairs.tif'
    shutil.copy(f'{SRC}/ni_r0c0_bgcorr_8bit.tif', img)
    out['ni_r0c0_pairs'] = build('ni', img, Z, [(str(a), str(b)) for a, b in pairs], 60.0, 3.5236, fcc,
                                 pc=pc_of(d), seeded=False)
    for k, v in out.items():
        print(k, ', '.join('%s %.3f' % (''.join(str(abs(c)) for c in t['hkl']), t['theta']) for t in v))
