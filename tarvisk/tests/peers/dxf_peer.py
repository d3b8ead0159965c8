#!/usr/bin/env python3
"""The DXF reader's peer: writes fixtures with ezdxf and checks what the
reader made of a file against ezdxf's own reading of it.

  dxf_peer.py make NAME OUT.dxf      write one fixture
  dxf_peer.py names                  the fixture names
  dxf_peer.py compare IN.dxf OUR.json  compare the reader's dump; exit 1 on a difference
  dxf_peer.py counts IN.dxf          converted entities per kind, by ezdxf, as JSON
"""
import json
import math
import sys

import ezdxf
from ezdxf.colors import DXF_DEFAULT_COLORS
from ezdxf.enums import TextEntityAlignment
from ezdxf.math import Vec3

VERSIONS = {"R12": "R12", "R2000": "R2000", "R2007": "R2007", "R2018": "R2018"}

# Colour indexes where the reader deliberately differs from ezdxf's palette:
# 7 is black on a white sheet, and the palette rule replaces the table below.
PALETTE_DEVIATIONS = {7, 109, 119, 129, 139, 147, 149, 157, 159, 167, 169, 177, 179, 187, 189, 197, 199,
                      209, 219, 229, 239, 249, 250, 251, 252, 253, 254}


# ---------------------------------------------------------------- fixtures

def fx_basic(doc, msp):
    doc.layers.add("Red", color=1)
    doc.layers.add("NoPlot", color=2).dxf.plot = 0
    doc.layers.add("Off", color=3).off()
    for i, aci in enumerate([1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 21, 40, 95, 255, 7]):
        msp.add_line((i, 0), (i + 0.5, 3.25), dxfattribs={"color": aci})
    msp.add_line((0, 5), (1, 6), dxfattribs={"layer": "Red"})
    msp.add_line((0, 6), (1, 7), dxfattribs={"layer": "NoPlot"})
    msp.add_line((0, 7), (1, 8), dxfattribs={"layer": "Off"})
    msp.add_circle((3, 4), 1.5, dxfattribs={"layer": "Red", "color": 256})
    msp.add_circle((-3, 4.5), 0.25, dxfattribs={"color": 0})
    for start, end in [(0, 90), (45, 300), (350, 10), (180, 181)]:
        msp.add_arc((10, 10), 2, start, end)
    if doc.dxfversion > "AC1009":
        msp.add_line((5, 5), (6, 6), dxfattribs={"true_color": 0x12AB34, "color": 1})


def fx_polylines(doc, msp):
    if doc.dxfversion > "AC1009":
        msp.add_lwpolyline([(0, 0, 0, 0, 0.5), (10, 0, 0, 0, 0), (10, 5, 0, 0, -1), (0, 5, 0, 0, 0)], format="xyseb",
                           close=True)
        msp.add_lwpolyline([(0, 10), (5, 12), (9, 10)], format="xy", dxfattribs={"const_width": 0.35})
        msp.add_lwpolyline([(0, 20, 0.5, 0), (5, 20, 0, 0)], format="xyse")
        msp.add_lwpolyline([(0, 30, 0, 0.5), (5, 30, 0, 0)], format="xyse")
    msp.add_polyline2d([(0, 40, 0, 0, 1), (4, 40, 0, 0, 0), (4, 44, 0, 0, 0)], format="xyseb", close=True)
    msp.add_polyline2d([(0, 50), (3, 51), (6, 50)], dxfattribs={"default_start_width": 0, "default_end_width": 0.5})
    msp.add_polyline3d([(0, 60, 1), (2, 61, 2), (4, 60, 3)])


def fx_texts(doc, msp):
    aligns = [TextEntityAlignment.LEFT, TextEntityAlignment.CENTER, TextEntityAlignment.RIGHT,
              TextEntityAlignment.MIDDLE, TextEntityAlignment.TOP_LEFT, TextEntityAlignment.MIDDLE_CENTER,
              TextEntityAlignment.BOTTOM_RIGHT, TextEntityAlignment.ALIGNED, TextEntityAlignment.FIT]
    for i, align in enumerate(aligns):
        t = msp.add_text("Text %d" % i, dxfattribs={"height": 0.5, "style": "OpenSans"})
        t.set_placement((0, i * 2), (4, i * 2), align=align)
    msp.add_text("", dxfattribs={"insert": (0, -5)})
    msp.add_text("  padded  ", dxfattribs={"insert": (0, -6)})
    if doc.dxfversion > "AC1009":
        for i, content in enumerate([
            "Line1\\PLine2",
            "\\fArial|b1|i0;Bold{\\LUnder}",
            "{\\C1;red} and {\\H2x;big}",
            "a\\Pb;c",
            "Tab\\~space",
            "\\A1;12.5",
            "x \\U+0161 y",
            "1\\S1/2;",
            "Long " * 60 + "end",
        ]):
            msp.add_mtext(content, dxfattribs={"insert": (20, i * 3), "char_height": 0.7, "width": 10,
                                               "attachment_point": 1 + i % 9})


def fx_leaders(doc, msp):
    if doc.dxfversion <= "AC1009":
        return
    msp.add_leader([(0, 0), (5, 5), (8, 5)])
    from ezdxf.math import Vec2
    from ezdxf.render import mleader
    ml = msp.add_multileader_mtext("Standard")
    ml.set_content("Note\\Ptwo lines", char_height=0.5)
    ml.add_leader_line(mleader.ConnectionSide.left, [Vec2(-5, -5), Vec2(-3, -2)])
    ml.build(insert=Vec2(0, 0))


def fx_dimensions(doc, msp):
    msp.add_linear_dim(base=(3, 2), p1=(0, 0), p2=(3, 0), angle=0).render()
    msp.add_linear_dim(base=(5, 2), p1=(4, 0), p2=(4, 4), angle=90).render()
    msp.add_linear_dim(base=(8, 8), p1=(6, 0), p2=(9, 2), angle=30).render()
    msp.add_aligned_dim(p1=(10, 0), p2=(14, 3), distance=1).render()
    if doc.dxfversion > "AC1009":
        msp.add_angular_dim_2l(base=(20, 5), line1=((18, 0), (22, 0)), line2=((18, 0), (21, 3))).render()
    msp.add_radius_dim(center=(30, 0), radius=2, angle=45).render()


def fx_splines(doc, msp):
    if doc.dxfversion <= "AC1009":
        return
    msp.add_open_spline([(0, 0), (1, 2), (3, 2), (4, 0), (6, -1), (8, 1)], degree=3)
    msp.add_open_spline([(0, 10), (2, 14), (4, 10), (6, 12)], degree=2)
    msp.add_open_spline([(0, 20), (2, 21), (4, 20), (6, 23), (7, 20)], degree=4)
    msp.add_rational_spline([(0, 30), (0, 32), (2, 32), (4, 30)], weights=[1, 3, 0.5, 1], degree=3)
    msp.add_rational_spline([(10, 30), (10, 32), (12, 32)], weights=[1, math.sqrt(0.5), 1], degree=2)
    msp.add_spline([(0, 40), (3, 43), (5, 39), (9, 41)])
    msp.add_open_spline([(0, 50), (1, 51), (2, 50), (3, 51), (4, 50)], degree=3,
                        knots=[0, 0, 0, 0, 1, 3, 3, 3, 3])


def fx_extrusion(doc, msp):
    ex = {"extrusion": (0, 0, -1)}
    msp.add_circle((3, 4, 1), 1, dxfattribs=ex)
    msp.add_arc((5, 6), 2, 10, 100, dxfattribs=ex)
    msp.add_arc((-5, 6), 2, 300, 30, dxfattribs=ex)
    t = msp.add_text("mirrored", dxfattribs=dict(ex, height=0.5))
    t.set_placement((2, 3), (6, 3), align=TextEntityAlignment.CENTER)
    msp.add_text("left", dxfattribs=dict(ex, insert=(7, 1)))
    if doc.dxfversion > "AC1009":
        msp.add_lwpolyline([(1, 1, 0, 0, 0.5), (4, 1, 0, 0, 0), (4, 3, 0, 0, 0)], format="xyseb",
                           dxfattribs=ex)
    msp.add_polyline2d([(1, 10, 0, 0, -0.5), (4, 10, 0, 0, 0), (4, 13, 0, 0, 0)], format="xyseb",
                       dxfattribs=ex)
    msp.add_line((1, 1), (2, 2), dxfattribs=ex)
    msp.add_circle((8, 8), 1, dxfattribs={"extrusion": (0.6, 0, 0.8)})


FIXTURES = {"basic": fx_basic, "polylines": fx_polylines, "texts": fx_texts, "leaders": fx_leaders,
            "dimensions": fx_dimensions, "splines": fx_splines, "extrusion": fx_extrusion}


def move_extrusion_first(path):
    """Rewrites a file so that every entity's 210/220/230 stands before its 10."""
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    pairs = [(lines[i].strip(), lines[i + 1]) for i in range(0, len(lines) - 1, 2)]
    out, entity = [], None

    def flush():
        if entity is None:
            return
        ext = [p for p in entity if p[0] in (b"210", b"220", b"230")]
        rest = [p for p in entity if p[0] not in (b"210", b"220", b"230")]
        if ext:
            at = next((i for i, p in enumerate(rest) if p[0] == b"10"), len(rest))
            rest = rest[:at] + ext + rest[at:]
        out.extend(rest)

    for p in pairs:
        if p[0] == b"0":
            flush()
            entity = [p]
        else:
            entity.append(p)
    flush()
    with open(path, "wb") as f:
        for code, value in out:
            f.write(code + b"\n" + value + b"\n")


def make(name, out):
    kind, _, version = name.partition("_")
    before = kind.endswith("-before")
    kind = kind.replace("-before", "")
    doc = ezdxf.new(VERSIONS[version], setup=True)
    FIXTURES[kind](doc, doc.modelspace())
    doc.saveas(out)
    if before:
        move_extrusion_first(out)


def names():
    out = []
    for kind in FIXTURES:
        for version in VERSIONS:
            out.append("%s_%s" % (kind, version))
    out += ["extrusion-before_R12", "extrusion-before_R2000"]
    return out


# ---------------------------------------------------------------- the oracle

CONVERTED = {"LINE", "CIRCLE", "ARC", "LWPOLYLINE", "POLYLINE", "LEADER", "SPLINE", "TEXT", "MTEXT",
             "MULTILEADER", "DIMENSION", "HATCH"}


def layer_of(doc, name):
    layers = list(doc.layers)
    for layer in layers:
        if layer.dxf.name == name:
            return layer
    return layers[0] if layers else None


def plotted(doc, e):
    layer = layer_of(doc, e.dxf.get("layer", "0"))
    return layer is None or layer.dxf.get("plot", 1) > 0


def dim_points(e):
    n = sum(1 for a in ("defpoint2", "defpoint3", "defpoint4") if e.dxf.hasattr(a))
    if e.dxf.get("dimtype", 0) & 15 == 2:
        n += 1
    return n


def converted(doc, e):
    t = reader_type(e)
    if t not in CONVERTED or not plotted(doc, e):
        return False
    if t == "TEXT" and e.dxf.get("text", "") == "":
        return False
    if t == "MTEXT" and e.text == "":
        return False
    if t == "DIMENSION" and dim_points(e) < 2:
        return False
    return True


def entities_section(doc, path=None):
    """The entities of the ENTITIES section in file order (model space and
    paper space entities, column parts of multi-line texts included), as ezdxf
    loaded them; for files without handles, model space and the active paper space."""
    if path is not None:
        from ezdxf.lldxf.loader import load_dxf_structure
        from ezdxf.lldxf.tagger import ascii_tags_loader
        with open(path, encoding="cp1252", errors="ignore") as f:
            structure = load_dxf_structure(ascii_tags_loader(f))
        out = []
        for tags in structure.get("ENTITIES", [])[1:]:
            handles = [value for code, value in tags if code == 5]
            entity = doc.entitydb.get(handles[0]) if handles else None
            if entity is None:
                out = None
                break
            out.append(entity)
        if out is not None:
            return out
    out = list(doc.modelspace())
    try:
        out += list(doc.paperspace())
    except Exception:
        pass
    return out


# The reader sorts keywords by their beginning: ARCALIGNEDTEXT and
# ARC_DIMENSION are arcs (deliberately kept).
PREFIXES = ["POLYLINE", "ARC", "CIRCLE", "LINE", "SPLINE", "XLINE", "RAY", "DIMENSION", "ELLIPSE", "INSERT",
            "VERTEX", "TEXT", "3DSOLID", "ACAD_PROXY_ENTITY", "ARCALIGNEDTEXT", "ATTDEF", "ATTRIB", "BODY", "HATCH",
            "IMAGE", "LEADER", "LWPOLYLINE", "MLINE", "MTEXT", "OLEFRAME", "POINT", "REGION", "RTEXT", "SEQEND",
            "SHAPE", "SOLID", "3DFACE", "TOLERANCE", "TRACE", "VIEWPORT", "WIPEOUT", "MULTILEADER", "LTYPE"]


def reader_type(e):
    t = e.dxftype()
    for name in PREFIXES:
        if t.startswith(name):
            return name
    return t


def kind_of(e):
    t = reader_type(e)
    if t in ("LWPOLYLINE", "POLYLINE", "LEADER"):
        return "path"
    if t == "MTEXT":
        return "mtext"
    return t.lower()


def placements(doc, e, chain):
    """How many block placements an INSERT makes: its nested inserts (a block
    already being placed up the chain is skipped) and itself."""
    blocks = list(doc.blocks)
    name = e.dxf.get("name", "")
    block = next((b for b in blocks if b.name == name), blocks[0] if blocks else None)
    if block is None or block.name in chain:
        return 0
    n = 1
    for inner in block:
        if inner.dxftype().startswith("INSERT") and plotted(doc, inner):
            n += placements(doc, inner, chain + [block.name])
    return n


def counts(path):
    doc = ezdxf.readfile(path)
    result = {}
    for e in entities_section(doc, path):
        if converted(doc, e):
            k = kind_of(e)
            result[k] = result.get(k, 0) + 1
        elif reader_type(e) == "INSERT" and plotted(doc, e):
            n = placements(doc, e, [])
            if n:
                result["use"] = result.get("use", 0) + n
    return result


def expected_color(doc, e):
    """0xRRGGBB, None for no colour, 'skip' where the palettes differ."""
    if e.dxf.hasattr("true_color"):
        return e.dxf.true_color & 0xFFFFFF
    aci = e.dxf.get("color", 256)
    if aci == 256:
        layers = list(doc.layers)
        if not layers:
            return None
        aci = layer_of(doc, e.dxf.get("layer", "0")).dxf.get("color", -1)
    if not 1 <= aci <= 255:
        return None
    if aci == 7:
        return 0
    if aci in PALETTE_DEVIATIONS:
        return "skip"
    return DXF_DEFAULT_COLORS[aci]


class Checker:
    def __init__(self, path):
        self.path = path
        self.failures = []
        self.size = 1.0

    def fail(self, where, what):
        self.failures.append("%s: %s" % (where, what))

    def near(self, where, ours, theirs, tol=1e-9):
        ours = list(ours)
        theirs = list(theirs)
        if len(ours) != len(theirs) or any(abs(a - b) > tol * max(1.0, abs(b)) for a, b in zip(ours, theirs)):
            self.fail(where, "ours %r, ezdxf %r" % (ours, theirs))

    def equal(self, where, ours, theirs):
        if ours != theirs:
            self.fail(where, "ours %r, ezdxf %r" % (ours, theirs))


def xy(v):
    return [v[0], v[1]]


def arc_mid_from_bulge(a, b, bulge):
    """The middle point of the arc from a to b with that bulge (a positive one turns left)."""
    mx, my = (a[0] + b[0]) / 2, (a[1] + b[1]) / 2
    dx, dy = b[0] - a[0], b[1] - a[1]
    return [mx + bulge * dy / 2, my - bulge * dx / 2]


def wcs_path(e):
    """Points and arc middles in WCS, by ezdxf's OCS."""
    t = e.dxftype()
    if t == "LEADER":
        return [xy(v) for v in e.vertices], [None] * max(0, len(e.vertices) - 1), False
    if t == "LWPOLYLINE":
        ocs = e.ocs()
        elevation = e.dxf.get("elevation", 0)
        pts = [(x, y, b) for x, y, s, w, b in e.get_points("xyseb")]
        closed = e.closed
    else:
        ocs = e.ocs() if not e.is_3d_polyline else None
        elevation = 0
        pts = [(v.dxf.location.x, v.dxf.location.y, v.dxf.get("bulge", 0)) for v in e.vertices
               if v.dxf.get("flags", 0) != 16]
        closed = e.is_closed
    def to_wcs(p):
        return xy(ocs.to_wcs((p[0], p[1], elevation))) if ocs else [p[0], p[1]]
    points = [to_wcs(p) for p in pts]
    mids = []
    seq = pts + ([pts[0]] if closed and pts else [])
    for i in range(1, len(seq)):
        b = seq[i - 1][2]
        if abs(b) <= 1e-9:
            mids.append(None)
        else:
            m = arc_mid_from_bulge(seq[i - 1], seq[i], b)
            mids.append(to_wcs((m[0], m[1])))
    return points, mids, closed


def our_mids(segments):
    out, prev = [], None
    for kind, x, y, angle in segments:
        if kind == 2:
            prev = (x, y)
            continue
        if abs(angle) <= 0:
            out.append(None)
        else:
            out.append(arc_mid_from_bulge(prev, (x, y), math.tan(angle / 4)))
        prev = (x, y)
    return out


def distance_to_curve(curve, ts, grid, p):
    best = min(range(len(grid)), key=lambda i: (grid[i][0] - p[0]) ** 2 + (grid[i][1] - p[1]) ** 2)
    lo = ts[max(0, best - 1)]
    hi = ts[min(len(ts) - 1, best + 1)]
    for _ in range(60):
        m1 = lo + (hi - lo) / 3
        m2 = hi - (hi - lo) / 3
        d1 = curve.point(m1).distance(Vec3(p[0], p[1], p[2]))
        d2 = curve.point(m2).distance(Vec3(p[0], p[1], p[2]))
        if d1 < d2:
            hi = m2
        else:
            lo = m1
    return curve.point((lo + hi) / 2).distance(Vec3(p[0], p[1], p[2]))


def check_entity(c, doc, e, ours, where):
    t = e.dxftype()
    k = ours["type"]
    expected_kind = {"HATCH": "hatch", "LINE": "line", "CIRCLE": "circle", "ARC": "arc", "LWPOLYLINE": "path", "POLYLINE": "path",
                     "LEADER": "path", "SPLINE": "spline", "TEXT": "text", "MTEXT": "text",
                     "MULTILEADER": "mleader", "DIMENSION": "dimension"}[t]
    if k != expected_kind:
        c.fail(where, "kind %s for %s" % (k, t))
        return
    # Deliberate: only the extrusion (0, 0, -1) is turned into world points.
    extrusion = e.dxf.get("extrusion", (0, 0, 1)) if e.dxf.is_supported("extrusion") else (0, 0, 1)
    if tuple(extrusion) not in ((0, 0, 1), (0, 0, -1)):
        return
    color = expected_color(doc, e)
    if t != "MULTILEADER" and color != "skip":
        c.equal(where + " colour", ours.get("color"), color)
    if t == "LINE":
        c.near(where + " start", ours["start"], xy(e.dxf.start))
        c.near(where + " end", ours["end"], xy(e.dxf.end))
    elif t in ("CIRCLE", "ARC"):
        center = e.ocs().to_wcs(e.dxf.center)
        c.near(where + " centre", ours["center"], xy(center))
        c.near(where + " radius", [ours["radius"]], [e.dxf.radius])
        if t == "ARC":
            # The same points: both ends (seen from below they swap) and the middle.
            r = ours["radius"]
            cx, cy = ours["center"]
            a0 = math.radians(ours["startAngle"])
            a1 = math.radians(ours["endAngle"])
            if a1 < a0:
                a1 += 2 * math.pi
            am = (a0 + a1) / 2
            ends = sorted([[cx + r * math.cos(a0), cy + r * math.sin(a0)], [cx + r * math.cos(a1), cy + r * math.sin(a1)]])
            c.near(where + " ends", [v for p in ends for v in p],
                   [v for p in sorted([xy(e.start_point), xy(e.end_point)]) for v in p], 1e-9)
            s, en = e.dxf.start_angle, e.dxf.end_angle
            if en < s:
                en += 360
            mid = e.ocs().to_wcs(Vec3.from_deg_angle((s + en) / 2, e.dxf.radius) + e.dxf.center)
            c.near(where + " middle", [cx + r * math.cos(am), cy + r * math.sin(am)], xy(mid), 1e-9)
    elif t in ("LWPOLYLINE", "POLYLINE", "LEADER"):
        points, mids, closed = wcs_path(e)
        segs = ours["segments"]
        ours_points = [[s[1], s[2]] for s in segs if s[0] != 1]
        c.equal(where + " points", len(ours_points), len(points))
        for i, (a, b) in enumerate(zip(ours_points, points)):
            c.near("%s point %d" % (where, i), a, b)
        c.equal(where + " closed", bool(segs) and segs[-1][0] == 1, closed and bool(points))
        om = our_mids(segs)
        c.equal(where + " arcs", [m is None for m in om], [m is None for m in mids])
        for i, (a, b) in enumerate(zip(om, mids)):
            if a is not None and b is not None:
                c.near("%s arc %d middle" % (where, i), a, b, 1e-9)
        if t == "LEADER":
            c.equal(where + " arrows", ours["arrows"], 1)
        else:
            if t == "LWPOLYLINE":
                first = e.get_points("xyse")[:1]
                start, end = (first[0][2], first[0][3]) if first else (0, 0)
            else:
                start, end = e.dxf.get("default_start_width", 0), e.dxf.get("default_end_width", 0)
            c.equal(where + " arrows", ours["arrows"], 0 if start == end else (2 if end < start else 1))
        if t == "LWPOLYLINE":
            c.near(where + " thickness", [ours["thickness"]], [e.dxf.get("const_width", 0) * e.dxf.get("thickness", 1)])
    elif t == "TEXT":
        ocs = e.ocs()
        c.near(where + " insert", [ours["x"], ours["y"]], xy(ocs.to_wcs(e.dxf.insert)))
        if e.dxf.hasattr("align_point"):
            c.near(where + " align point", ours["second"][:1], xy(ocs.to_wcs(e.dxf.align_point))[:1])
        c.equal(where + " text", ours["text"], e.plain_text().strip(" \r\n\t"))
    elif t == "MTEXT":
        c.near(where + " insert", [ours["x"], ours["y"]], xy(e.dxf.insert))
        raw = e.text
        # Deliberate: stacking, \~ and caret codes are dropped, not rendered.
        # \U+ is decoded by the reader; ezdxf keeps it in MTEXT.
        if all(code not in raw for code in ("\\S", "\\~", "^", "\\U+")):
            c.equal(where + " text", ours["text"], e.plain_text(split=False).strip(" \r\n\t"))
        c.equal(where + " multi-line", ours["multiLine"], True)
        c.equal(where + " attachment", ours["alignment"], e.dxf.get("attachment_point", 1))
    elif t == "MULTILEADER":
        ctx = e.context
        if ctx.mtext is not None:
            c.near(where + " text position", [ours["x"], ours["y"]], xy(ctx.mtext.insert))
            from ezdxf.tools.text import plain_mtext
            c.equal(where + " text", ours["text"], plain_mtext(ctx.mtext.default_content, split=False).strip())
        # Each leader's connection point comes first, then its lines' vertices.
        leader_points = []
        for leader in ctx.leaders:
            leader_points.append(xy(leader.last_leader_point))
            for line in leader.lines:
                leader_points += [xy(v) for v in line.vertices]
        theirs = [p for p in leader_points]
        c.equal(where + " leader points", len(ours["leaders"]), len(theirs))
        for i, (a, b) in enumerate(zip(ours["leaders"], theirs)):
            c.near("%s leader %d" % (where, i), a[:2], b)
    elif t == "DIMENSION":
        # An angular dimension starts at its arc point (16, 26, 36).
        start = e.dxf.defpoint5 if e.dxf.dimtype & 15 == 2 and e.dxf.hasattr("defpoint5") else e.dxf.defpoint
        c.near(where + " start", ours["start"], xy(start))
        c.near(where + " text position", ours["textPosition"], xy(e.dxf.text_midpoint))
        dimtype = e.dxf.dimtype & 15
        if dimtype in (0, 1):
            length = math.hypot(ours["end"][0] - ours["start"][0], ours["end"][1] - ours["start"][1])
            angle = e.dxf.get("angle", 0)
            if dimtype == 1 or angle in (0, 90, 180, 270, 360):
                c.near(where + " measurement", [length], [e.get_measurement()], 1e-9)
            kind = 0 if dimtype == 1 else {0: 1, 180: 1, 360: 1, 90: 2, 270: 2}.get(angle, 0)
            c.equal(where + " kind", ours["kind"], kind)
        elif dimtype == 2:
            c.equal(where + " kind", ours["kind"], 3)
    elif t == "SPLINE":
        c.near(where + " control points", [v for p in ours["controlPoints"] for v in p[:2]],
               [v for p in e.control_points for v in xy(p)])
        c.near(where + " knots", ours["knots"], list(e.knots))
        c.equal(where + " degree", ours["degree"], e.dxf.degree)
        weights = list(e.weights)
        if weights:
            c.near(where + " weights", ours["weights"], weights)
        if not e.control_points:
            # Deliberate: a spline given by fit points alone is not drawn.
            c.equal(where + " control points", ours["controlPoints"], [])
            return
        curve = e.construction_tool()
        samples = ours["samples"]
        if not samples:
            c.fail(where, "no samples")
            return
        ts = [curve.max_t * i / 2000 for i in range(2001)]
        grid = [(p.x, p.y) for p in curve.points(ts)]
        xs = [p[0] for p in grid]
        ys = [p[1] for p in grid]
        size = max(max(xs) - min(xs), max(ys) - min(ys), 1e-12)
        worst = max(distance_to_curve(curve, ts, grid, s) for s in samples)
        if worst > 1e-6 * size:
            c.fail(where, "a sample lies %g off the curve (size %g)" % (worst, size))
        c.near(where + " first sample", samples[0][:2], xy(curve.point(0)), 1e-9)
        c.near(where + " last sample", samples[-1][:2], xy(curve.point(curve.max_t)), 1e-9)


def compare(path, dump):
    doc = ezdxf.readfile(path)
    with open(dump, encoding="utf-8") as f:
        ours = json.load(f)["elements"]
    c = Checker(path)
    theirs = [e for e in entities_section(doc, path) if converted(doc, e)]
    if len(theirs) != len(ours):
        c.fail("count", "ours %d, ezdxf %d (%s)" % (len(ours), len(theirs), [e.dxftype() for e in theirs]))
    for i, (e, o) in enumerate(zip(theirs, ours)):
        check_entity(c, doc, e, o, "%s #%d %s" % (path.rsplit("/", 1)[-1], i, e.dxftype()))
    for line in c.failures:
        print(line)
    return 1 if c.failures else 0


def main(argv):
    if argv[1] == "make":
        make(argv[2], argv[3])
        return 0
    if argv[1] == "names":
        print("\n".join(names()))
        return 0
    if argv[1] == "compare":
        return compare(argv[2], argv[3])
    if argv[1] == "counts":
        print(json.dumps(counts(argv[2]), sort_keys=True))
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
