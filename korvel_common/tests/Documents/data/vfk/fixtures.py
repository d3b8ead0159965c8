#!/usr/bin/env python3
"""Writes the small cadastre files the map tests read: fixtures.py <folder>.

Each fixture is a VFK text in its own code page and line ends; the tests
compare the maps written from them with the golden maps beside this script.
"""
import os
import sys

SOBR = '&BSOBR;ID N30;STAV_DAT N2;CISLO_BODU N12;SOURADNICE_Y N10.2;SOURADNICE_X N10.2;KODCHB_KOD N2'
SBP = ('&BSBP;ID N30;BP_ID N30;PORADOVE_CISLO_BODU N38;OB_ID N30;HP_ID N30;DPM_ID N30;'
       'PARAMETRY_SPOJENI T100')
SBM = ('&BSBM;PORADOVE_CISLO_BODU N38;SOURADNICE_Y N10.2;SOURADNICE_X N10.2;OP_ID N30;DPM_ID N30;'
       'HBPEJ_ID N30;PARAMETRY_SPOJENI T100')
HP = '&BHP;ID N30;STAV_DAT N2;TYPPPD_KOD N10;PAR_ID_1 N30;PAR_ID_2 N30'
OP = ('&BOP;ID N30;TYPPPD_KOD N10;SOURADNICE_Y N10.2;SOURADNICE_X N10.2;TEXT T255;VELIKOST N10.2;'
      'UHEL N10.4;PAR_ID N30;OPAR_TYPE T10;VZTAZNY_BOD N2')
OB = ('&BOB;ID N30;TYPPPD_KOD N10;SOURADNICE_Y N10.2;SOURADNICE_X N10.2;VELIKOST N10.2;UHEL N10.4;'
      'BUD_ID N30;OBRBUD_TYPE T10')
DPM = ('&BDPM;ID N30;TYPPPD_KOD N10;SOURADNICE_Y N10.2;SOURADNICE_X N10.2;TEXT T255;VELIKOST N10.2;'
       'UHEL N10.4;DPM_TYPE T10;VZTAZNY_BOD N2')
HBPEJ = '&BHBPEJ;ID N30;TYPPPD_KOD N10;BPEJ_KOD_HRANICE_1 T5;BPEJ_KOD_HRANICE_2 T5'
OBPEJ = ('&BOBPEJ;ID N30;TYPPPD_KOD N10;SOURADNICE_Y N10.2;SOURADNICE_X N10.2;TEXT T255;VELIKOST N10.2;'
         'UHEL N10.4;BPEJ_KOD T5;VZTAZNY_BOD N2')
TYPBUD = '&BTYPBUD;KOD N2;NAZEV T60;ZKRATKA T10;PLATNOST_OD D'
BUD = '&BBUD;ID N30;TYPBUD_KOD N2;CISLO_DOMOVNI N4'
OBDEBO = '&BOBDEBO;ID N30;BUD_ID N30;SOURADNICE_Y N10.2;SOURADNICE_X N10.2'


def header(codepage):
    lines = ['&HVERZE;"6.0"', '&HPUVOD;"ISKN"']
    if codepage is not None:
        lines.append('&HCODEPAGE;"%s"' % codepage)
    lines.append('&HKATUZE;KOD N6;NAZEV T48')
    lines.append('&BKATUZE;KOD N6;NAZEV T48')
    lines.append('&DKATUZE;789160;"Saladín"')
    return lines


def points(rows):
    """rows: (id, Y, X) in file axes."""
    return [SOBR] + ['&DSOBR;%s;0;1;%s;%s;' % r for r in rows]


def sbp(rows):
    """rows: (bp, ordinal, ob, hp, dpm, connection)."""
    out = [SBP]
    for i, (bp, ordinal, ob, hp, dpm, conn) in enumerate(rows):
        out.append('&DSBP;%d;%s;%s;%s;%s;%s;%s' % (9000 + i, bp, ordinal, ob, hp, dpm, conn))
    return out


def square(first_id, y, x, size):
    ids = [first_id + k for k in range(4)]
    coords = [(y, x), (y + size, x), (y + size, x + size), (y, x + size)]
    return [(ids[k], coords[k][0], coords[k][1]) for k in range(4)]


def full():
    """Two parcels (one with two rings), a territory border, a building with
    a circle and an arc, soil units, symbols, arrows and map texts."""
    pts = square(1, 1000, 2000, 10) + square(11, 1010, 2000, 10) + square(21, 1030, 2000, 5)
    pts += [(31, 1000, 2030), (32, 1003, 2033), (33, 1006, 2030),       # circle through three points
            (41, 1050, 2050),                                          # circle of radius 2.5
            (51, 1060, 2000), (52, 1065, 2005), (53, 1070, 2000), (54, 1070, 1990)]  # arc then straight
    lines = header('EE8MSWIN1250') + points(pts)
    s = []
    # Parcel 100: square 1..4, lines 1-2, 2-3, 3-4, 4-1 stored out of order.
    for hp, (a, b) in zip((201, 202, 203, 204), ((1, 2), (3, 4), (2, 3), (4, 1))):
        s += [(a, 1, '', hp, '', '4'), (b, 2, '', hp, '', '4')]
    # Parcel 101: square 11..14 plus the separate square 21..24 (two rings).
    for hp, (a, b) in zip(range(211, 219), ((11, 12), (12, 13), (13, 14), (14, 11),
                                           (21, 22), (22, 23), (23, 24), (24, 21))):
        s += [(a, 1, '', hp, '', '4'), (b, 2, '', hp, '', '4')]
    # Building 500: circle through 31, 32, 33; building 501: arc 51-52-53 and a line to 54.
    s += [(31, 1, 601, '', '', '15'), (32, 2, 601, '', '', '4'), (33, 3, 601, '', '', '4')]
    s += [(51, 1, 602, '', '', '4'), (52, 2, 602, '', '', '16'), (53, 3, 602, '', '', '4'),
          (54, 4, 602, '', '', '4')]
    # Map line: circle of radius 2.5 around 41; another straight with a ring back.
    s += [(41, 1, '', '', 701, '"15 2.5"')]
    s += [(1, 1, '', '', 702, '3'), (2, 2, '', '', 702, '3'), (3, 3, '', '', 702, '3'), (1, 4, '', '', 702, '3')]
    lines += sbp(s)
    lines.append(SBM)
    for ordinal, (y, x) in enumerate(((990, 1990), (1040, 1990), (1040, 2040)), 1):
        lines.append('&DSBM;%d;%s;%s;;;801;' % (ordinal, y, x))
    lines.append(HP)
    for hp in (201, 202, 203, 204):
        lines.append('&DHP;%d;0;%d;100;%s' % (hp, 20100 if hp == 201 else 21900, '' if hp != 204 else 101))
    for hp in range(211, 219):
        lines.append('&DHP;%d;0;21900;101;' % hp)
    lines.append(OP)
    lines += ['&DOP;1;2301;1005;2005;"100";1.5;0;100;"PC";5',
              '&DOP;2;2302;1006;2006;"100/2 & <b>";1.0;100;100;"PPC";8',
              '&DOP;3;302;1004;2004;;1;0;100;"ZDP";',
              '&DOP;4;1033;1001;2001;;1;50;100;"SPC";',
              '&DOP;5;1033;1002;2002;;1;0;100;"SPC";',
              '&DOP;6;1034;1003;2003;;1;0;100;"SPC";',
              '&DOP;7;2301;1015;2005;"101";1.5;0;101;"PC";1',
              '&DOP;8;2301;1015;2005;"999";1.5;0;999;"PC";1']
    lines.append(OB)
    lines += ['&DOB;601;0;;;;;500;"OB"', '&DOB;602;0;;;;;501;"OB"',
              '&DOB;603;404;1000.5;2030.5;1;12.5;500;"ZDB"']
    lines.append(DPM)
    lines += ['&DDPM;701;21800;;;;;;"X";', '&DDPM;702;21800;;;;;;"X";',
              '&DDPM;703;21800;1080;2080;"Kaple sv. Jiří";2.5;50;"TPP";2',
              '&DDPM;704;409;1081;2081;;1;0;"BPP";',
              '&DDPM;705;0;1082;2082;"Potok";1;0;"BPP";9']
    lines.append(HBPEJ)
    lines.append('&DHBPEJ;801;0;"50100";"50200"')
    lines.append(OBPEJ)
    lines.append('&DOBPEJ;1;0;1020;2020;"5.01.00";2;0;"50100";5')
    lines.append(TYPBUD)
    lines += ['&DTYPBUD;1;"budova s číslem popisným";"č.p.";', '&DTYPBUD;2;"budova s číslem evidenčním";"č.e.";',
              '&DTYPBUD;3;"bez čísla";"bez čp/če";']
    lines.append(BUD)
    lines += ['&DBUD;500;1;12', '&DBUD;501;2;', '&DBUD;502;3;7', '&DBUD;503;9;8']
    lines.append(OBDEBO)
    lines += ['&DOBDEBO;1;500;1001;2031', '&DOBDEBO;2;501;1061;2001', '&DOBDEBO;3;502;1;2', '&DOBDEBO;4;;5;5']
    lines.append('&K')
    return lines, 'cp1250', '\r\n'


def czech_iso():
    """ISO 8859-2 texts everywhere a map text comes from, LF line ends."""
    pts = square(1, 500, 600, 4)
    lines = header('WE8ISO8859P2') + points(pts)
    s = []
    for hp, (a, b) in zip((1, 2, 3, 4), ((1, 2), (2, 3), (3, 4), (4, 1))):
        s += [(a, 1, '', hp, '', ''), (b, 2, '', hp, '', '')]
    lines += sbp(s)
    lines.append(SBM)
    lines += ['&DSBM;1;499;599;;;9;', '&DSBM;2;505;605;;;9;']
    lines.append(HP)
    lines += ['&DHP;%d;0;21900;7;' % hp for hp in (1, 2, 3, 4)]
    lines.append(OP)
    lines += ['&DOP;1;2301;502;602;"Čížkova 1";1;0;7;"PC";1']
    lines.append(DPM)
    lines += ['&DDPM;1;0;503;603;"Říční ulička";1;0;"TPP";7']
    lines.append(HBPEJ)
    lines.append('&DHBPEJ;9;0;"Ž1";""')
    lines.append(OBPEJ)
    lines.append('&DOBPEJ;1;0;501;601;"žlutá půda";1;0;"Ž1";1')
    lines.append(TYPBUD)
    lines += ['&DTYPBUD;1;"budova s číslem popisným";"č.p.";']
    lines.append(BUD)
    lines += ['&DBUD;50;1;"Ů12"']
    lines.append(OBDEBO)
    lines += ['&DOBDEBO;1;50;501;601']
    lines.append('&K')
    return lines, 'iso8859_2', '\n'


def mixed_ends():
    """CR, LF and CR LF in one file, a quoted ";" and no end record or final
    line end; a UTF-8 file with one byte that is not UTF-8."""
    pts = square(1, 10, 20, 2)
    lines = header('UTF-8') + points(pts)
    s = []
    for hp, (a, b) in zip((1, 2, 3, 4), ((1, 2), (2, 3), (3, 4), (4, 1))):
        s += [(a, 1, '', hp, '', '"4"'), (b, 2, '', hp, '', '"4"')]
    lines += sbp(s)
    lines.append(HP)
    lines += ['&DHP;%d;0;21900;3;' % hp for hp in (1, 2, 3, 4)]
    lines.append(OP)
    lines += ['&DOP;1;2301;11;21;"3";1;0;3;"PC";1']
    lines.append(DPM)
    lines += ['&DDPM;1;0;12;22;"a;b";1;0;"TPP";1', '&DDPM;2;0;13;23;"bad \x80 byte";1;0;"TPP";1']
    return lines, 'latin-1', None


def gaps():
    """Missing ordinals, ordinals 0 and far beyond, an unknown point, repeated
    IDs and a building whose points are all missing."""
    pts = [(1, 0, 0), (2, 0, 10), (3, 10, 10), (4, 10, 0), (4, 20, 0), (5, 5, 5)]
    lines = header('EE8MSWIN1250') + points(pts)
    s = [(1, 1, '', 1, '', '4'), (2, 2, '', 1, '', '4'), (3, 4, '', 1, '', '4'),   # ordinal 3 missing
         (3, 1, '', 2, '', '4'), (4, 2, '', 2, '', '4'), (1, 3, '', 2, '', '4'),
         (9, 5, '', 2, '', '4'),                                                    # point 9 unknown
         (5, 0, '', 2, '', '4'), (5, 1000, '', 2, '', '4'),                         # left out
         (1, 1, '', 3, '', '4'), (5, 1, '', 3, '', '4'),                            # same ordinal twice
         (77, 1, 50, '', '', '4'), (78, 2, 50, '', '', '4')]                        # building, all missing
    lines += sbp(s)
    lines.append(HP)
    lines += ['&DHP;1;0;21900;10;', '&DHP;2;0;21900;10;', '&DHP;3;0;21900;11;']
    lines.append(OP)
    lines += ['&DOP;1;2301;1;1;"10";1;0;10;"PC";1', '&DOP;2;2301;2;2;"11";1;0;11;"PC";1']
    lines.append(OB)
    lines += ['&DOB;50;0;;;;;60;"OB"']
    lines.append('&K')
    return lines, 'cp1250', '\r\n'


FIXTURES = {'full': full, 'czech-iso': czech_iso, 'mixed-ends': mixed_ends, 'gaps': gaps}


def write(folder, name):
    lines, codec, ending = FIXTURES[name]()
    if ending is None:
        # CR, LF and CR LF in turn, and no terminator after the last line.
        ends = ['\r', '\n', '\r\n']
        text = ''.join(line + ends[i % 3] for i, line in enumerate(lines[:-1])) + lines[-1]
    else:
        text = ending.join(lines) + ending
    data = text.encode(codec)
    with open(os.path.join(folder, name + '.vfk'), 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    folder = sys.argv[1]
    for name in sys.argv[2:] or FIXTURES:
        write(folder, name)
