#!/usr/bin/env python3
"""The DXF reader's peer for blocks, inserts and hatches: writes fixtures with
ezdxf and checks the reader's placements and hatch boundaries against ezdxf's
expansion of the inserts and its own hatch boundary paths, in world points.

  dxf_blocks_peer.py make NAME OUT.dxf        write one fixture
  dxf_blocks_peer.py compare IN.dxf OUR.json  exit 1 on a difference
  dxf_blocks_peer.py ltype NAME OUT.dxf       a complex line type fixture
"""
import json
import math
import sys

import ezdxf
from ezdxf import path as ezpath
from ezdxf.math import Vec3

from dxf_peer import layer_of, plotted

MIRROR = {"extrusion": (0, 0, -1)}


# ---------------------------------------------------------------- fixtures

def add_door(doc):
    door = doc.blocks.new("DOOR")
    door.add_line((0, 0), (0, 9), dxfattribs={"color": 0})
    door.add_arc((0, 0), 9, 0, 90, dxfattribs={"color": 3})
    hatch = door.add_hatch(color=5)
    hatch.paths.add_polyline_path([(0, 0, 0), (0.5, 0, 0), (0.5, 9, 0.25), (0, 9, 0)], is_closed=True)
    leaf = door.add_hatch(color=0)
    edges = leaf.paths.add_edge_path()
    edges.add_line((0, 0), (9, 0))
    edges.add_arc((0, 0), 9, 0, 90, ccw=True)
    edges.add_line((0, 9), (0, 0))
    return door


def fx_door(doc, msp):
    add_door(doc)
    msp.add_blockref("DOOR", (0, 0))
    msp.add_blockref("DOOR", (20, 5), dxfattribs={"rotation": 30, "xscale": 2, "yscale": 2, "color": 1})
    msp.add_blockref("DOOR", (40, 0), dxfattribs=dict(MIRROR))
    msp.add_blockref("DOOR", (60, 0), dxfattribs={"xscale": -1, "rotation": 15})
    msp.add_blockref("DOOR", (80, 0), dxfattribs=dict(MIRROR, rotation=45, xscale=0.5, yscale=0.5))


def fx_nested(doc, msp):
    add_door(doc)
    room = doc.blocks.new("ROOM")
    room.add_line((0, 0), (30, 0))
    room.add_blockref("DOOR", (5, 0))
    room.add_blockref("DOOR", (25, 0), dxfattribs={"rotation": 90, "xscale": -1})
    room.add_blockref("DOOR", (15, 10), dxfattribs=dict(MIRROR, rotation=20))
    house = doc.blocks.new("HOUSE")
    house.add_blockref("ROOM", (0, 0))
    house.add_blockref("ROOM", (0, 50), dxfattribs={"rotation": -90, "xscale": 1.5, "yscale": 1.5})
    house.add_circle((10, 10), 2)
    msp.add_blockref("HOUSE", (100, 100), dxfattribs={"rotation": 10})
    msp.add_blockref("ROOM", (-50, 0), dxfattribs=dict(MIRROR, rotation=200))
    msp.add_blockref("HOUSE", (0, -100), dxfattribs={"xscale": 2, "yscale": -2})


def fx_hatches(doc, msp):
    h = msp.add_hatch(color=1)
    h.paths.add_polyline_path([(0, 0, 0), (10, 0, 1), (10, 10, 0), (0, 10, -0.5)], is_closed=True)
    h = msp.add_hatch(color=2)
    p = h.paths.add_edge_path()
    p.add_line((20, 0), (30, 0))
    p.add_arc((30, 5), 5, 270, 90, ccw=True)
    p.add_line((20, 10), (30, 10))          # written end first
    p.add_arc((20, 5), 5, 270, 90, ccw=False)
    h = msp.add_hatch(color=3)
    p = h.paths.add_edge_path()
    p.add_ellipse((50, 5), (6, 0), 0.5, 0, 180, ccw=True)
    p.add_line((44, 5), (56, 5))
    h = msp.add_hatch(color=4)
    p = h.paths.add_edge_path()
    p.add_ellipse((70, 5), (4, 3), 0.4, 30, 250, ccw=False)
    e = p.edges[-1]
    p.add_line(e.end_point, e.start_point)
    h = msp.add_hatch(color=5)
    p = h.paths.add_edge_path()
    p.add_spline(control_points=[(90, 0), (92, 6), (96, 6), (98, 0)], knot_values=[0, 0, 0, 0, 1, 1, 1, 1],
                 degree=3)
    p.add_line((98, 0), (90, 0))
    h = msp.add_hatch(color=6)
    p = h.paths.add_edge_path()
    p.add_spline(control_points=[(110, 0), (110, 5), (115, 5)], knot_values=[0, 0, 0, 1, 1, 1],
                 weights=[1, math.sqrt(0.5), 1], degree=2)
    p.add_line((115, 5), (110, 0))
    h = msp.add_hatch(color=1, dxfattribs=dict(MIRROR))
    p = h.paths.add_edge_path()
    p.add_line((0, 20), (10, 20))
    p.add_arc((10, 25), 5, 270, 90, ccw=True)
    p.add_line((10, 30), (0, 30))
    p.add_arc((0, 25), 5, 90, 270, ccw=True)
    h = msp.add_hatch(color=2, dxfattribs=dict(MIRROR))
    h.paths.add_polyline_path([(20, 20, 0.3), (30, 20, 0), (30, 30, -1)], is_closed=True)
    h = msp.add_hatch(color=3, dxfattribs=dict(MIRROR))
    p = h.paths.add_edge_path()
    p.add_ellipse((50, 25), (6, 2), 0.5, 10, 200, ccw=False)
    e = p.edges[-1]
    p.add_line(e.end_point, e.start_point)
    h = msp.add_hatch(color=4)
    h.paths.add_polyline_path([(0, 40), (10, 40), (10, 50), (0, 50)], is_closed=True)
    h.paths.add_polyline_path([(2, 42), (8, 42), (8, 48), (2, 48)], is_closed=True)
    h.set_pattern_fill("ANSI31", scale=0.5, angle=15)
    h.set_seed_points([(1, 41), (9, 49)])


FIXTURES = {"door": fx_door, "nested": fx_nested, "hatches": fx_hatches}


def make(name, out):
    kind, _, version = name.partition("_")
    doc = ezdxf.new(version, setup=True)
    FIXTURES[kind](doc, doc.modelspace())
    doc.saveas(out)


def make_ltype(name, out):
    """A line type drawn with shape 134 of the standard shape file; the font
    file in capitals for 'upper'."""
    doc = ezdxf.new("R2018")
    font = "LTYPESHP.SHX" if name == "upper" else "ltypeshp.shx"
    style = doc.styles.new("SHAPES", dxfattribs={"font": font, "flags": 1})
    lt = doc.linetypes.new("MYBATT", dxfattribs={"description": "batting ~~~", "pattern": [0.2]})
    tags = lt.pattern_tags.tags
    from ezdxf.lldxf.tags import Tags
    from ezdxf.lldxf.types import DXFTag
    lt.pattern_tags.tags = Tags([DXFTag(72, 65), DXFTag(73, 2), DXFTag(40, 0.2), DXFTag(49, 0.0), DXFTag(74, 4),
                                 DXFTag(75, 134), DXFTag(340, style.dxf.handle), DXFTag(46, 0.1), DXFTag(50, 0.0),
                                 DXFTag(44, 0.0), DXFTag(45, 0.0), DXFTag(49, -0.2), DXFTag(74, 0)])
    doc.layers.add("Batting", linetype="MYBATT")
    msp = doc.modelspace()
    msp.add_line((0, 0), (10, 0), dxfattribs={"layer": "Batting"})
    doc.saveas(out)


# ---------------------------------------------------------------- the oracle

class Checker:
    def __init__(self):
        self.failures = []

    def fail(self, where, what):
        self.failures.append("%s: %s" % (where, what))

    def near(self, where, ours, theirs, tol):
        if len(ours) != len(theirs) or any(abs(a - b) > tol for a, b in zip(ours, theirs)):
            self.fail(where, "ours %r, ezdxf %r" % (list(ours), list(theirs)))


def apply(t, p):
    return (t["a"] * p[0] + t["c"] * p[1] + t["tx"], t["b"] * p[0] + t["d"] * p[1] + t["ty"])


def det(t):
    return t["a"] * t["d"] - t["b"] * t["c"]


def arc_middle(prev, seg):
    """The middle of an arc segment from prev with its included angle."""
    x, y, angle = seg[1], seg[2], seg[3]
    b = math.tan(angle / 4)
    mx, my = (prev[0] + x) / 2, (prev[1] + y) / 2
    dx, dy = x - prev[0], y - prev[1]
    return (mx + b * dy / 2, my - b * dx / 2)


def boundary_points(segments, t):
    """World points of our boundary: vertices and arc middles."""
    out, prev = [], None
    for seg in segments:
        if seg[0] == 1:
            continue
        p = (seg[1], seg[2])
        if seg[0] == 6 and prev is not None:
            out.append(apply(t, arc_middle(prev, seg)))
        out.append(apply(t, p))
        prev = p
    return out


def dense_arc(center, radius, start, end, n=4000):
    """Points of a counter-clockwise arc, angles in radians."""
    while end <= start:
        end += 2 * math.pi
    return [(center[0] + radius * math.cos(start + (end - start) * i / n),
             center[1] + radius * math.sin(start + (end - start) * i / n)) for i in range(n + 1)]


def polylines_of(hatch, size):
    """Each boundary path of ezdxf's hatch as pieces of dense world points:
    arcs, ellipses and splines from ezdxf's own construction tools."""
    from ezdxf.math import bulge_to_arc
    ocs = hatch.ocs()
    elevation = hatch.dxf.elevation.z if hatch.dxf.hasattr("elevation") else 0.0
    out = []
    for path in hatch.paths:
        pieces = []
        if hasattr(path, "vertices"):
            vertices = list(path.vertices)
            seq = vertices + ([vertices[0]] if path.is_closed and vertices else [])
            for a, b in zip(seq, seq[1:]):
                bulge = a[2] if len(a) > 2 else 0
                if abs(bulge) <= 1e-12:
                    pieces.append([(a[0], a[1]), (b[0], b[1])])
                else:
                    center, start, end, radius = bulge_to_arc((a[0], a[1]), (b[0], b[1]), bulge)
                    pieces.append(dense_arc(center, radius, start, end))
        else:
            for edge in path.edges:
                t = edge.type.name
                if t == "LINE":
                    pieces.append([(edge.start[0], edge.start[1]), (edge.end[0], edge.end[1])])
                elif t == "ARC":
                    pieces.append(dense_arc(edge.center, edge.radius, math.radians(edge.start_angle),
                                            math.radians(edge.end_angle)))
                elif t == "ELLIPSE":
                    tool = edge.construction_tool()
                    pieces.append([(v.x, v.y) for v in tool.vertices(tool.params(4000))])
                elif t == "SPLINE":
                    tool = edge.construction_tool()
                    pieces.append([(v.x, v.y) for v in tool.approximate(4000)])
        world = []
        for piece in pieces:
            world.append([(w.x, w.y) for w in (ocs.to_wcs(Vec3(x, y, elevation)) for x, y in piece)])
        out.append(world)
    return out


def distance_to_polyline(p, pts):
    best = float("inf")
    for i in range(1, len(pts)):
        ax, ay = pts[i - 1]
        bx, by = pts[i]
        dx, dy = bx - ax, by - ay
        ll = dx * dx + dy * dy
        u = 0.0 if ll == 0 else max(0.0, min(1.0, ((p[0] - ax) * dx + (p[1] - ay) * dy) / ll))
        best = min(best, math.hypot(ax + u * dx - p[0], ay + u * dy - p[1]))
    if len(pts) == 1:
        best = math.hypot(pts[0][0] - p[0], pts[0][1] - p[1])
    return best


def check_hatch(c, where, ours, hatch, t):
    polylines = polylines_of(hatch, 1.0)
    xs = [p[0] for path in polylines for piece in path for p in piece]
    ys = [p[1] for path in polylines for piece in path for p in piece]
    size = max(max(xs) - min(xs), max(ys) - min(ys), 1e-9) if xs else 1.0
    subs = ours["subPaths"]
    if len(subs) != len(polylines):
        c.fail(where, "%d boundaries, ezdxf %d" % (len(subs), len(polylines)))
        return
    for i, (segments, pts) in enumerate(zip(subs, polylines)):
        ours_pts = boundary_points(segments, t)
        if not ours_pts:
            c.fail("%s boundary %d" % (where, i), "empty")
        worst = max((min(distance_to_polyline(p, piece) for piece in pts) for p in ours_pts), default=0.0) \
            if pts else float("inf")
        if worst > 1e-6 * size:
            c.fail("%s boundary %d" % (where, i), "a point lies %g off ezdxf's boundary" % worst)
    if hatch.dxf.get("color", 256) == 5:
        c.near(where + " fill", [ours["red"], ours["green"], ours["blue"]], [0, 0, 255], 0)


def check_element(c, where, ours, e, t):
    kind = ours["type"]
    tol = 1e-9 * max(1.0, abs(t["tx"]) + abs(t["ty"]) + 100)
    if kind == "line":
        if e.dxftype() != "LINE":
            c.fail(where, "a line for %s" % e.dxftype())
            return
        c.near(where + " start", apply(t, ours["start"]), (e.dxf.start.x, e.dxf.start.y), tol)
        c.near(where + " end", apply(t, ours["end"]), (e.dxf.end.x, e.dxf.end.y), tol)
    elif kind == "arc":
        if e.dxftype() not in ("ARC", "ELLIPSE"):
            c.fail(where, "an arc for %s" % e.dxftype())
            return
        cx, cy = ours["center"]
        r = ours["radius"]
        a0, a1 = math.radians(ours["startAngle"]), math.radians(ours["endAngle"])
        if a1 < a0:
            a1 += 2 * math.pi
        ends = sorted([apply(t, (cx + r * math.cos(a), cy + r * math.sin(a))) for a in (a0, a1)])
        theirs = sorted([(e.start_point.x, e.start_point.y), (e.end_point.x, e.end_point.y)])
        c.near(where + " ends", [v for p in ends for v in p], [v for p in theirs for v in p], tol)
        mid = apply(t, (cx + r * math.cos((a0 + a1) / 2), cy + r * math.sin((a0 + a1) / 2)))
        if e.dxftype() == "ARC":
            s, en = e.dxf.start_angle, e.dxf.end_angle
            if en < s:
                en += 360
            m = e.ocs().to_wcs(Vec3.from_deg_angle((s + en) / 2, e.dxf.radius) + e.dxf.center)
            c.near(where + " middle", mid, (m.x, m.y), tol)
    elif kind == "circle":
        if e.dxftype() != "CIRCLE":
            c.fail(where, "a circle for %s" % e.dxftype())
            return
        centre = e.ocs().to_wcs(e.dxf.center)
        c.near(where + " centre", apply(t, ours["center"]), (centre.x, centre.y), tol)
        c.near(where + " radius", [ours["radius"] * math.sqrt(abs(det(t)))], [e.dxf.radius], tol)
    elif kind == "hatch":
        if e.dxftype() != "HATCH":
            c.fail(where, "a hatch for %s" % e.dxftype())
            return
        check_hatch(c, where, ours, e, t)
    else:
        c.fail(where, "unexpected %s" % kind)


CONVERTED = {"LINE", "ARC", "CIRCLE", "HATCH"}


def expand(doc, insert, out):
    """Placements as the reader makes them: nested ones first, then the
    insert's own elements."""
    children = list(insert.virtual_entities())
    for child in children:
        if child.dxftype() == "INSERT":
            expand(doc, child, out)
    out.append([ch for ch in children if ch.dxftype() in CONVERTED and plotted(doc, ch)])


IDENTITY = {"a": 1, "b": 0, "c": 0, "d": 1, "tx": 0, "ty": 0}


def compare(path, dump):
    doc = ezdxf.readfile(path)
    with open(dump, encoding="utf-8") as f:
        ours = json.load(f)["elements"]
    c = Checker()
    msp = doc.modelspace()
    direct = [e for e in msp if e.dxftype() in CONVERTED and plotted(doc, e)]
    placements = []
    for e in msp:
        if e.dxftype() == "INSERT" and plotted(doc, e):
            expand(doc, e, placements)
    our_direct = [o for o in ours if o["type"] != "use"]
    our_uses = [o for o in ours if o["type"] == "use"]
    if len(our_direct) != len(direct):
        c.fail("count", "ours %d entities, ezdxf %d" % (len(our_direct), len(direct)))
    if len(our_uses) != len(placements):
        c.fail("count", "ours %d placements, ezdxf %d" % (len(our_uses), len(placements)))
    for i, (o, e) in enumerate(zip(our_direct, direct)):
        check_element(c, "#%d %s" % (i, e.dxftype()), o, e, IDENTITY)
    for i, (use, theirs) in enumerate(zip(our_uses, placements)):
        elements = use["elements"]
        if len(elements) != len(theirs):
            c.fail("placement %d" % i, "ours %d elements, ezdxf %d" % (len(elements), len(theirs)))
        for j, (o, e) in enumerate(zip(elements, theirs)):
            check_element(c, "placement %d #%d %s" % (i, j, e.dxftype()), o, e, use["transformation"])
    for line in c.failures:
        print(line)
    return 1 if c.failures else 0


def compare_hatches(path, dump):
    """The hatches of the ENTITIES section, in file order, against ezdxf's."""
    from dxf_peer import entities_section
    doc = ezdxf.readfile(path)
    with open(dump, encoding="utf-8") as f:
        ours = [o for o in json.load(f)["elements"] if o["type"] == "hatch"]
    theirs = [e for e in entities_section(doc, path) if e.dxftype() == "HATCH" and plotted(doc, e)]
    c = Checker()
    if len(ours) != len(theirs):
        c.fail("count", "ours %d hatches, ezdxf %d" % (len(ours), len(theirs)))
    for i, (o, e) in enumerate(zip(ours, theirs)):
        check_hatch(c, "hatch #%d" % i, o, e, IDENTITY)
    for line in c.failures:
        print(line)
    return 1 if c.failures else 0


def main(argv):
    if argv[1] == "hatches":
        return compare_hatches(argv[2], argv[3])
    if argv[1] == "make":
        make(argv[2], argv[3])
        return 0
    if argv[1] == "ltype":
        make_ltype(argv[2], argv[3])
        return 0
    if argv[1] == "compare":
        return compare(argv[2], argv[3])
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
