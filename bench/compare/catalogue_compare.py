#!/usr/bin/env python3
"""The material catalogue: reading and importing.

1. Parsing: a generated catalogue of about 50 MB (fills, surface materials,
   building materials with free attributes and property sets, composites
   with skins, lines, thermal and ETICS data, profiles) read by our catalogue
   reader, by `xmllint --noout` and by python3's ElementTree. Best wall time
   of each, MB/s, and the ratio of ours to each peer.
2. Importing: a catalogue of 10 000 building materials and 2 000 composites
   imported into a new catalogue database by our store (lookups included),
   against python3's sqlite3 on the same schema, in one transaction, both
   sides checked to write the same rows and timed from the transaction's
   start to its commit:
   - the inserts alone: each of our insert statements prepared once and run
     over its rows (executemany), binding the values ours binds; no
     look-up, no savepoint (goal 2, room for those);
   - the same statements: per building material and composite the
     savepoint, look-ups and inserts ours runs, in its order, each
     statement prepared once (python's statement cache) (goal 1).
   Our program says how it ran them ("operation": a savepoint of its own
   per building material and per composite; "import": those savepoints
   inside one transaction for the whole import).

usage: catalogue_compare.py BUILD_DIR [WORK_DIR]
  BUILD_DIR: a build with -DKORVEL_BUILD_BENCH=ON (holds bin/catalogue_bench_korvel)
Sizes: KORVEL_BENCH_CATALOGUE_MB (50), KORVEL_BENCH_MATERIALS (10000),
KORVEL_BENCH_COMPOSITES (2000). Runs: KORVEL_BENCH_RUNS (3).
"""
import os
import shutil
import subprocess
import sys
import statistics
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'lib'))
from kvbench import summary  # noqa: E402


def timed(argv, stdin=None):
    start = time.perf_counter()
    proc = subprocess.run(argv, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if proc.returncode != 0:
        raise SystemExit('failed: %s\n%s' % (' '.join(argv), proc.stderr.decode(errors='replace')))
    return seconds, proc.stdout.decode(errors='replace')


def best(argv, runs):
    return min(timed(argv)[0] for _ in range(runs))


def material(i):
    return ('<BuildingMaterial Category="Wall"><Name>Material %d</Name><Index>%d</Index>'
            '<CutMaterial>%d</CutMaterial><CutFillPen LineType="2" LineThickness="0.35" ColorRGB="(255,%d,128)">5'
            '</CutFillPen><dozazeVU>dz-%d</dozazeVU><ThermalConductivity>0.%03d</ThermalConductivity>'
            '<Density>%d</Density><HeatCapacity>840</HeatCapacity><ShowUncutLines>true</ShowUncutLines>'
            '<FireClass Guid="g-fire">A%d</FireClass><Properties><Pset Guid="ps-%d" Name="Common">'
            '<Property Guid="p-1" Name="Reference" Value="R%d"/></Pset></Properties></BuildingMaterial>\n'
            % (i, i + 1, 1 + i % 4, i % 256, i, i % 1000, 1000 + i, i % 2 + 1, i, i))


def composite(j, materials):
    skins = ''.join('<Skin><BuildingMaterialIndex>%d</BuildingMaterialIndex><FillThickness>0.%d</FillThickness>'
                    '<FlagBits>SkinIsCore</FlagBits><AllpLayer>12</AllpLayer></Skin>'
                    % ((j + k) % materials + 1, k + 1) for k in range(2))
    return ('<CompositeWall Name="Wall %d"><dozazeVU>cw-%d</dozazeVU><Index>%d</Index>'
            '<Flags>CompositeWall</Flags><TotalThickness>0.3</TotalThickness><WindLoad>1</WindLoad>%s'
            '<SkinFaceLine><Pen>3</Pen><LineType>2</LineType></SkinFaceLine>'
            '<ThermalProperties U="0.25"><BoundaryCondition IsInternal="False" Rhsicr="0.13">'
            '<Climate Temperature="-10"/></BoundaryCondition></ThermalProperties>'
            '<Etics><UsageCategory>B</UsageCategory><Anchors><Anchor Name="Dowel" guid="a-%d" Rpanel="0.5"/>'
            '</Anchors></Etics><IFCProperties><Prop Name="LoadBearing" Value="true"/></IFCProperties>'
            '<Properties><Pset Guid="c-%d"/></Properties><Comments>note %d</Comments></CompositeWall>\n'
            % (j, j, j + 1, skins, j, j, j))


def write_catalogue(path, materials, composites, target_bytes=0):
    with open(path, 'w') as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Catalogue>\n<Fills>\n')
        for i in range(20):
            f.write('<Fill Name="Hatch_%d"><Index>%d</Index><Flags>SectionFill DrawingFill</Flags>'
                    '<VectorFillData><OffsetedFillLine><Frequency>1</Frequency><Angle>45</Angle>'
                    '<LinePartLen>0.1</LinePartLen></OffsetedFillLine></VectorFillData></Fill>\n' % (i, i + 1))
        f.write('</Fills>\n')
        for i in range(1, 5):
            f.write('<Material Name="Surface %d"><Index>%d</Index><FillIndex>1</FillIndex><Name>s%d.jpg</Name>'
                    '<ImageAttributes><Type>3</Type><SurfaceColor><Red>65535</Red></SurfaceColor>'
                    '</ImageAttributes></Material>\n' % (i, i, i))
        written = f.tell()
        i = 0
        f.write('<BuildingMaterials>\n')
        while i < materials or (target_bytes and f.tell() < target_bytes * 0.7):
            f.write(material(i))
            i += 1
        f.write('</BuildingMaterials>\n<Composites>\n')
        count = i
        j = 0
        while j < composites or (target_bytes and f.tell() < target_bytes * 0.98):
            f.write(composite(j, count))
            j += 1
        f.write('</Composites>\n<Profile Name="Frame"><Index>1</Index><VectorImage><svg stretchMinX="2">'
                '<line x1="0" y1="0" x2="10" y2="0"/></svg></VectorImage></Profile>\n</Catalogue>\n')
    return count, j


MATERIAL_COLUMNS = (
    '"name", "manufacturer", "description", "cutfill", "cutfillbackgroundpen", "cutfillpen_rgb", '
    '"cutfillpen_type", "cutfillpen_thickness", "heatcapacity", "cutfillorientation", "connpriority", '
    '"thermalconductivity", "cutmaterial", "density", "flags", "embodiedenergy", "showuncutlines", '
    '"embodiedcarbon", "collisiondetection", "texturename", "fillindex", "textstatus", "fillcolor", '
    '"xsize", "ysize", "rotationangle", "img_emissioncolor", "img_surfacecolor", "img_specularcolor", '
    '"img_type", "img_ambientreflection", "img_diffusereflection", "img_specularreflection", '
    '"img_transparency", "img_shine", "img_transparencyattenuation", "img_emissionattenuation", '
    '"surf_file", "cut_fill_type_allplan", "cut_fill_pattern_allplan", "cut_fill_style_allplan"')

# Our import's statements, as it prepares them.
SAVEPOINT = 'SAVEPOINT korvel_operation'
RELEASE = 'RELEASE korvel_operation'
FIND_MATERIAL = 'SELECT "id" FROM "building_material" WHERE "name" = ? COLLATE NOCASE'
FIND_LAST_MATERIAL = FIND_MATERIAL + ' ORDER BY "id" DESC'
INSERT_MATERIAL = ('INSERT INTO "building_material" (%s) VALUES (%s)'
                   % (MATERIAL_COLUMNS, ', '.join(['?'] * 41)))
FIND_ATTRIBUTE = 'SELECT "id" FROM "attributes" WHERE "name" = ? COLLATE NOCASE ORDER BY "id" DESC'
INSERT_ATTRIBUTE = 'INSERT INTO "attributes" ("name", "type", "archicad_id", "allplan_id") VALUES (?, ?, ?, ?)'
FIND_VALUE = 'SELECT "id" FROM "b_m_attr_values" WHERE "building_material_id" = ? AND "attr_id" = ?'
INSERT_VALUE = 'INSERT INTO "b_m_attr_values" ("building_material_id", "attr_id", "value") VALUES (?, ?, ?)'
FIND_SANDWICH = 'SELECT "id" FROM "sandwich" WHERE "name" = ? COLLATE NOCASE'
FIND_SANDWICH_KEY = 'SELECT "id", "korvel_id", "name" FROM "sandwich" WHERE "korvel_id" = ? COLLATE NOCASE'
INSERT_SANDWICH = 'INSERT INTO "sandwich" ("name", "korvel_id") VALUES (?, ?)'
FIND_USER_DATA = 'SELECT "id" FROM "user_data" WHERE "name" = ? COLLATE NOCASE'
INSERT_USER_DATA = 'INSERT INTO "user_data" ("name", "value") VALUES (?, ?)'
FIND_LAYER = ('SELECT "id" FROM "layer" WHERE "sandwich" = ? AND "building_material" = ? AND "level" = ? AND '
              '"type" = ? AND "thickness" = ? AND "allp_unit_id" = ? AND "allp_trade_id" = ? AND "allp_layer_id" = ?')
INSERT_LAYER = ('INSERT INTO "layer" ("sandwich", "building_material", "level", "type", "thickness", '
                '"allp_unit_id", "allp_trade_id", "allp_layer_id") VALUES (?, ?, ?, ?, ?, ?, ?, ?)')
FIND_LINE = ('SELECT "id" FROM "line_layer" WHERE "sandwich" = ? AND "level" = ? AND "pen" = ? '
             'AND "color" = ? AND "line_type" = ?')
INSERT_LINE = 'INSERT INTO "line_layer" ("sandwich", "level", "pen", "color", "line_type") VALUES (?, ?, ?, ?, ?)'

USER_DATA = (
    '<KorvelUserData version="1.0"><Properties><Unique><Comments>note %d</Comments><guid>cw-%d</guid>'
    '<version /><wind_load>1</wind_load></Unique></Properties><CustomProperties>'
    '<IFC><IFCProperties><Prop Name="LoadBearing" Value="true" /></IFCProperties></IFC>'
    '<ThermalProperties U="0.25"><InteriorCondition safetyRhMargin="0" Rhsicr="0" />'
    '<ExteriorCondition safetyRhMargin="0" Rhsicr="0.13"><Climate Temperature="-10" />'
    '</ExteriorCondition></ThermalProperties><Psets><Pset Guid="c-%d" /></Psets><Etics>'
    '<UsageCategory>B</UsageCategory><InsulationType></InsulationType><MontageType>A</MontageType>'
    '<SelectedAnchor>0</SelectedAnchor><Anchors><Anchor Name="Dowel" guid="a-%d" Montage="" '
    'Rpanel="0.5" Rjoint="0" InSituForce="0" /></Anchors></Etics></CustomProperties></KorvelUserData>')


def material_row(i):
    """The 41 values our import binds for building material i."""
    return ('Material %d' % i, '', '', 0, 0, 16711680 + (i % 256) * 256 + 128, 2, 0.35, 840.0, '', 0,
            float('0.%03d' % (i % 1000)), 1 + i % 4, float(1000 + i), 0, 0.0, 1, 0.0, 1,
            's%d.jpg' % (1 + i % 4), 1, 0, 0, 0.0, 0.0, 0.0, 0, 16711680, 0, 3, 0, 0, 0, 0, 0, 0, 0, '', 0, 0, 0)


def layer_rows(j, materials):
    return [(j + 1, (j + k) % materials + 1, k + 1, 1, float('0.%d' % (k + 1)), 0, 0, 12) for k in range(2)]


def line_row(j):
    return (j + 1, 1, 3, 0, 2)


def peer_statements(materials, composites):
    """The rows our import writes, each insert statement prepared once:
    [(sql, [row, ...])]."""
    return [
        (INSERT_ATTRIBUTE, [('FireClass', 2, '-1', '-1')]),
        (INSERT_MATERIAL, [material_row(i) for i in range(materials)]),
        (INSERT_VALUE, [(i + 1, 1, 'A%d' % (i % 2 + 1)) for i in range(materials)]),
        (INSERT_SANDWICH, [('Wall %d' % j, 'cw-%d_Wall %d' % (j, j)) for j in range(composites)]),
        (INSERT_USER_DATA, [('Sandwich_%d_UserData' % (j + 1), USER_DATA % (j, j, j, j)) for j in range(composites)]),
        (INSERT_LAYER, [row for j in range(composites) for row in layer_rows(j, materials)]),
        (INSERT_LINE, [line_row(j) for j in range(composites)]),
    ]


def peer_inserts(connection, materials, composites):
    """Only the rows: each insert statement once through executemany, with
    no look-up and no savepoint."""
    statements = peer_statements(materials, composites)
    start = time.perf_counter()
    connection.execute('BEGIN')
    for sql, rows in statements:
        connection.executemany(sql, rows)
    connection.execute('COMMIT')
    return time.perf_counter() - start


def peer_operations(connection, materials, composites):
    """The statements our import runs, in its order: per building material
    and per composite a savepoint, its look-ups and its inserts (the user
    data in a savepoint of its own), through one cursor; python's sqlite3
    keeps each statement prepared after its first use."""
    names = ['Material %d' % i for i in range(materials)]
    rows = [material_row(i) for i in range(materials)]
    values = ['A%d' % (i % 2 + 1) for i in range(materials)]
    walls = [('Wall %d' % j, 'cw-%d_Wall %d' % (j, j), USER_DATA % (j, j, j, j), layer_rows(j, materials),
              line_row(j)) for j in range(composites)]
    c = connection.cursor()
    start = time.perf_counter()
    c.execute('BEGIN')
    for i in range(materials):
        c.execute(SAVEPOINT)
        if c.execute(FIND_MATERIAL, (names[i],)).fetchone() is None:
            c.execute(INSERT_MATERIAL, rows[i])
            material_id = c.lastrowid
        else:
            material_id = c.execute(FIND_LAST_MATERIAL, (names[i],)).fetchone()[0]
        found = c.execute(FIND_ATTRIBUTE, ('FireClass',)).fetchone()
        if found is None:
            c.execute(INSERT_ATTRIBUTE, ('FireClass', 2, '-1', '-1'))
            attribute_id = c.lastrowid
        else:
            attribute_id = found[0]
        if c.execute(FIND_VALUE, (material_id, attribute_id)).fetchone() is None:
            c.execute(INSERT_VALUE, (material_id, attribute_id, values[i]))
        c.execute(RELEASE)
    for name, key, user_data, layers, line in walls:
        c.execute(SAVEPOINT)
        if c.execute(FIND_SANDWICH, (name,)).fetchone() is None:
            c.execute(FIND_SANDWICH_KEY, (key,)).fetchone()
            c.execute(INSERT_SANDWICH, (name, key))
            sandwich_id = c.lastrowid
            c.execute(SAVEPOINT)
            user_data_name = 'Sandwich_%d_UserData' % sandwich_id
            if c.execute(FIND_USER_DATA, (user_data_name,)).fetchone() is None:
                c.execute(INSERT_USER_DATA, (user_data_name, user_data))
            c.execute(RELEASE)
        else:
            sandwich_id = None  # not in this benchmark: a new database
        for layer in layers:
            material = c.execute(FIND_MATERIAL, (names[layer[1] - 1],)).fetchone()
            layer = (sandwich_id, material[0]) + layer[2:]
            if c.execute(FIND_LAYER, layer).fetchone() is None:
                c.execute(INSERT_LAYER, layer)
        line = (sandwich_id,) + line[1:]
        if c.execute(FIND_LINE, line).fetchone() is None:
            c.execute(INSERT_LINE, line)
        c.execute(RELEASE)
    c.execute('COMMIT')
    return time.perf_counter() - start


def peer_import(shape, db, materials, composites):
    """The peer in a process of its own: python3's sqlite3 (the same SQLite
    library as ours) in one transaction. Prints the seconds of the
    transaction; like ours, the rows are made and the database opened before
    the clock starts."""
    import sqlite3
    connection = sqlite3.connect(db, isolation_level=None, cached_statements=64)
    seconds = (peer_operations if shape == 'operations' else peer_inserts)(connection, materials, composites)
    connection.close()
    print('%.3f' % seconds)


def same_rows(ours_db, peer_db):
    """Leaves when the peer's database holds other rows than ours."""
    import sqlite3
    for table in ('attributes', 'building_material', 'b_m_attr_values', 'sandwich', 'user_data', 'layer',
                  'line_layer'):
        rows = []
        for db in (ours_db, peer_db):
            connection = sqlite3.connect(db)
            rows.append(sorted(connection.execute('SELECT * FROM %s' % table).fetchall(), key=repr))
            connection.close()
        if rows[0] != rows[1]:
            raise SystemExit('catalogue_compare: the peer wrote other rows into %s than ours (%d against %d)'
                             % (table, len(rows[1]), len(rows[0])))


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    ours = os.path.join(sys.argv[1], 'bin', 'catalogue_bench_korvel')
    if not os.path.exists(ours):
        raise SystemExit('missing %s (build with -DKORVEL_BUILD_BENCH=ON)' % ours)
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix='kvcat')
    runs = int(os.environ.get('KORVEL_BENCH_RUNS', '3'))
    megabytes = int(os.environ.get('KORVEL_BENCH_CATALOGUE_MB', '50'))
    materials = int(os.environ.get('KORVEL_BENCH_MATERIALS', '10000'))
    composites = int(os.environ.get('KORVEL_BENCH_COMPOSITES', '2000'))
    try:
        big = os.path.join(work, 'big.xml')
        write_catalogue(big, 0, 0, megabytes * 1024 * 1024)
        size = os.path.getsize(big) / (1024.0 * 1024.0)
        print('catalogue: %.1f MB' % size)
        results = [('korvel CMaterialXMLParser', best([ours, 'parse', big], runs))]
        if shutil.which('xmllint'):
            results.append(('xmllint --noout', best(['xmllint', '--noout', big], runs)))
        results.append(('python3 ElementTree',
                        best([sys.executable, '-c', 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])',
                              big], runs)))
        for name, seconds in results:
            print('  %-28s %7.3f s  %7.1f MB/s' % (name, seconds, size / seconds))
        for name, seconds in results[1:]:
            print('  ours / %-21s %.2f (MB/s ratio)' % (name, seconds / results[0][1]))

        small = os.path.join(work, 'import.xml')
        write_catalogue(small, materials, composites)
        # Rounds in turn: ours, then each peer, each timing its own import
        # (the first round untimed, its rows checked).
        peers = [('operations', 'python3 sqlite3, same statements'), ('inserts', 'python3 sqlite3 inserts only')]
        ours_times, peer_times, shape = [], {p: [] for p, _ in peers}, None
        for r in range(runs + 1):
            db = os.path.join(work, 'ours%d.db' % r)
            seconds, shape = timed([ours, 'import', small, db])[1].split()[-2:]
            if r:
                ours_times.append(float(seconds))
            for peer, _ in peers:
                db = os.path.join(work, '%s%d.db' % (peer, r))
                timed([ours, 'schema', db])
                seconds = timed([sys.executable, os.path.abspath(__file__), '--peer', peer, db, str(materials),
                                 str(composites)])[1].split()[-1]
                if r:
                    peer_times[peer].append(float(seconds))
                if r == 0:
                    same_rows(os.path.join(work, 'ours0.db'), db)
        ours_s = statistics.median(ours_times)
        label = {'operation': 'a transaction per operation', 'import': 'one transaction'}.get(shape, shape)
        print('import: %d building materials, %d composites, %s; medians of %d' % (materials, composites, label, runs))
        print('  %-34s %7.3f s' % ('korvel CDBAccess', ours_s))
        for peer, name in peers:
            print('  %-34s %7.3f s' % (name, statistics.median(peer_times[peer])))
        for peer, name in peers:
            print('  ours / %-33s %.2f (time ratio)' % (name, ours_s / statistics.median(peer_times[peer])))
        same = statistics.median(peer_times['operations'])
        bare = statistics.median(peer_times['inserts'])
        # The rows alone leave out the savepoints and look-ups ours runs:
        # its goal leaves room for them. The same statements are like work.
        summary('catalogue store import, %d materials, %d composites (%s)' % (materials, composites, label),
                '%.3f s' % ours_s,
                'python3 sqlite3, the inserts alone (executemany), same statements and values, %.3f s' % bare,
                '%.2f' % (ours_s / bare), '<= 2')
        summary('catalogue store import, the same statements in the same order', '%.3f s' % ours_s,
                'python3 sqlite3, savepoints, look-ups and inserts as ours runs them, %.3f s' % same,
                '%.2f' % (ours_s / same), '<= 1')
    finally:
        if len(sys.argv) <= 2:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    if len(sys.argv) == 6 and sys.argv[1] == '--peer':
        peer_import(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    else:
        main()
