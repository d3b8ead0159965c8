#!/usr/bin/env python3
"""A synthetic cadastre file: vfk_generate.py OUT [POINTS] [PARCELS].

A grid of square parcels (about PARCELS of them, default 300000) whose edges
are boundary lines with points in between, so that the file holds about
POINTS survey points (default 1000000); every parcel has its number label.
About 200 MB with the defaults.
"""
import math
import sys

out = sys.argv[1]
points_wanted = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
parcels_wanted = int(sys.argv[3]) if len(sys.argv) > 3 else 300000
side = int(math.sqrt(parcels_wanted))            # cells per side
edges = 2 * side * (side + 1)
corners = (side + 1) ** 2
inner = max(0, (points_wanted - corners) // edges)   # points inside each edge

with open(out, 'w', encoding='cp1250', newline='') as f:
    w = f.write
    w('&HVERZE;"6.0"\r\n&HCODEPAGE;"EE8MSWIN1250"\r\n')
    w('&BSOBR;ID N30;STAV_DAT N2;KATUZE_KOD N6;CISLO_ZPMZ N5;CISLO_TL N4;CISLO_BODU N12;UPLNE_CISLO N12;'
      'SOURADNICE_Y N10.2;SOURADNICE_X N10.2;KODCHB_KOD N2\r\n')
    y0, x0, step = 790000.0, 1150000.0, 10.0
    pid = 1000000000

    def corner(i, j):
        return pid + i * (side + 1) + j

    next_id = pid + corners
    rows = []
    for i in range(side + 1):
        for j in range(side + 1):
            rows.append('&DSOBR;%d;0;789160;1;;%d;%d;%.2f;%.2f;\r\n' % (corner(i, j), j, j, y0 + j * step, x0 + i * step))
        if len(rows) > 10000:
            w(''.join(rows)); rows = []
    # Edges: horizontal (i, j)-(i, j+1), vertical (i, j)-(i+1, j); inner points along them.
    edge_points = {}
    e = 0
    for kind in (0, 1):
        for i in range(side + 1 if kind == 0 else side):
            for j in range(side if kind == 0 else side + 1):
                ids = []
                for k in range(1, inner + 1):
                    t = k / (inner + 1)
                    if kind == 0:
                        y, x = y0 + (j + t) * step, x0 + i * step
                    else:
                        y, x = y0 + j * step, x0 + (i + t) * step
                    rows.append('&DSOBR;%d;0;789160;1;;%d;%d;%.2f;%.2f;\r\n' % (next_id, k, k, y, x))
                    ids.append(next_id)
                    next_id += 1
                edge_points[(kind, i, j)] = ids
                e += 1
                if len(rows) > 10000:
                    w(''.join(rows)); rows = []
    w(''.join(rows)); rows = []

    w('&BSBP;ID N30;STAV_DAT N2;DATUM_VZNIKU D;BP_ID N30;PORADOVE_CISLO_BODU N38;OB_ID N30;HP_ID N30;'
      'DPM_ID N30;PARAMETRY_SPOJENI T100\r\n')
    hp = 3000000000
    sbp = 5000000000
    hp_of = {}
    for (kind, i, j), ids in edge_points.items():
        a = corner(i, j)
        b = corner(i, j + 1) if kind == 0 else corner(i + 1, j)
        seq = [a] + ids + [b]
        for n, p in enumerate(seq, 1):
            rows.append('&DSBP;%d;0;"01.01.2020 00:00:00";%d;%d;;%d;;"4"\r\n' % (sbp, p, n, hp))
            sbp += 1
        hp_of[(kind, i, j)] = hp
        hp += 1
        if len(rows) > 10000:
            w(''.join(rows)); rows = []
    w(''.join(rows)); rows = []

    def parcel(i, j):
        if 0 <= i < side and 0 <= j < side:
            return str(7000000000 + i * side + j)
        return ''

    w('&BHP;ID N30;STAV_DAT N2;TYPPPD_KOD N10;PAR_ID_1 N30;PAR_ID_2 N30\r\n')
    for (kind, i, j), h in hp_of.items():
        if kind == 0:
            p1, p2 = parcel(i - 1, j), parcel(i, j)
        else:
            p1, p2 = parcel(i, j - 1), parcel(i, j)
        code = 20100 if (not p1 or not p2) else 21900
        rows.append('&DHP;%d;0;%d;%s;%s\r\n' % (h, code, p1 or p2, p2 if p1 else ''))
        if len(rows) > 10000:
            w(''.join(rows)); rows = []
    w(''.join(rows)); rows = []

    w('&BOP;ID N30;TYPPPD_KOD N10;SOURADNICE_Y N10.2;SOURADNICE_X N10.2;TEXT T255;VELIKOST N10.2;UHEL N10.4;'
      'PAR_ID N30;OPAR_TYPE T10;VZTAZNY_BOD N2\r\n')
    op = 9000000000
    for i in range(side):
        for j in range(side):
            rows.append('&DOP;%d;2301;%.2f;%.2f;"%d/%d";1.5;0;%s;"PC";5\r\n'
                        % (op, y0 + (j + 0.5) * step, x0 + (i + 0.5) * step, i, j, parcel(i, j)))
            op += 1
        if len(rows) > 10000:
            w(''.join(rows)); rows = []
    w(''.join(rows))
    w('&K\r\n')
