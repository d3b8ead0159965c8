"""Checks a triangulation against qdelaunay and scipy.spatial.Delaunay.

mesh_peers.py <points> <triangles> <mode>
points: one "x y" line per input point (the scaled integer coordinates).
triangles: one "a b c" line per triangle (input point numbers).
mode: "general" (the same triangle set as both peers), "cocircular" (every
triangle's circle is empty and the count is the peers'), "none" (no triangle,
the peers find no triangulation either).
Triangles are compared by the positions of their corners, so points that
share a position may be represented by any of their numbers.
"""
import subprocess
import sys

import numpy
from scipy.spatial import Delaunay, QhullError


def read_points(path):
    pts = []
    with open(path) as f:
        for line in f:
            x, y = line.split()
            pts.append((int(x), int(y)))
    return pts


def read_triangles(path):
    with open(path) as f:
        return [tuple(int(v) for v in line.split()) for line in f if line.strip()]


def key(pts, tri):
    return frozenset(pts[i] for i in tri)


def in_circle(a, b, c, d):
    adx, ady = a[0] - d[0], a[1] - d[1]
    bdx, bdy = b[0] - d[0], b[1] - d[1]
    cdx, cdy = c[0] - d[0], c[1] - d[1]
    det = ((adx * adx + ady * ady) * (bdx * cdy - cdx * bdy)
           - (bdx * bdx + bdy * bdy) * (adx * cdy - cdx * ady)
           + (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady))
    return det


def orient(a, b, c):
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])


def qdelaunay(pts):
    mx = min(p[0] for p in pts)
    my = min(p[1] for p in pts)
    text = "2\n%d\n" % len(pts) + "".join("%d %d\n" % (p[0] - mx, p[1] - my) for p in pts)
    run = subprocess.run(["qdelaunay", "Qt", "i"], input=text, capture_output=True, text=True)
    if run.returncode != 0:
        return None
    lines = run.stdout.split("\n")
    count = int(lines[0])
    return [tuple(int(v) for v in lines[1 + i].split()) for i in range(count)]


def scipy_delaunay(pts):
    mx = min(p[0] for p in pts)
    my = min(p[1] for p in pts)
    arr = numpy.array([(p[0] - mx, p[1] - my) for p in pts], dtype=numpy.float64)
    try:
        return [tuple(int(v) for v in s) for s in Delaunay(arr).simplices]
    except (QhullError, ValueError):
        return None


def main():
    pts = read_points(sys.argv[1])
    ours = read_triangles(sys.argv[2])
    mode = sys.argv[3]
    peers = {"qdelaunay": qdelaunay(pts), "scipy": scipy_delaunay(pts)}
    mine = set(key(pts, t) for t in ours)
    if len(mine) != len(ours):
        print("a triangle comes twice")
        return 1
    if mode == "none":
        if ours:
            print("expected no triangle, got %d" % len(ours))
            return 1
        for name, tris in peers.items():
            if tris:
                print("%s found %d triangles" % (name, len(tris)))
                return 1
        print("OK none")
        return 0
    for a, b, c in ours:
        if orient(pts[a], pts[b], pts[c]) == 0:
            print("degenerate triangle", (a, b, c))
            return 1
    for name, tris in peers.items():
        if tris is None and name == "qdelaunay" and len(set(pts)) <= 4:
            continue  # qhull needs a full simplex of lifted points to start
        if tris is None:
            print("%s found no triangulation" % name)
            return 1
        theirs = set(key(pts, t) for t in tris)
        if mode == "general":
            if theirs != mine:
                print("%s differs: %d only ours, %d only theirs (of %d / %d)"
                      % (name, len(mine - theirs), len(theirs - mine), len(mine), len(theirs)))
                return 1
        elif len(theirs) != len(mine):
            print("%s has %d triangles, ours %d" % (name, len(theirs), len(mine)))
            return 1
    if mode == "cocircular":
        unique = sorted(set(pts))
        for a, b, c in ours:
            pa, pb, pc = pts[a], pts[b], pts[c]
            if orient(pa, pb, pc) < 0:
                pb, pc = pc, pb
            for d in unique:
                if in_circle(pa, pb, pc, d) > 0:
                    print("point", d, "inside the circle of", (a, b, c))
                    return 1
    print("OK %d" % len(ours))
    return 0


if __name__ == "__main__":
    sys.exit(main())
