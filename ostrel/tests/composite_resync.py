# Drives korvel-host's console with the companion loaded: a wall of a
# composite, new definitions stored for the composite, then the change
# announced (event 128) with a stale and with the current stamp.
import base64, json, os, re, sys

from host_console import Console

host, ostrel, sample, work = sys.argv[1:5]

def composite_doc(fire, stamp):
    return ('<KorvelUserData version="1.0"><Properties><Unique><LastModified>' + stamp +
            '</LastModified></Unique></Properties><CustomProperties><IFC>'
            '<IFCPropertySet><Name>Pset_WallCommon</Name>'
            '<IFCProperty Type="SingleValue"><Name>FireRating</Name>'
            '<IFCValueType PrimitiveType="string">IfcLabel</IFCValueType><NominalValue>' + fire +
            '</NominalValue></IFCProperty></IFCPropertySet></IFC></CustomProperties></KorvelUserData>')

project = json.load(open(sample))
for a in project['attributes']:
    if a['kind'] == 'composite' and a['index'] == 1:
        a['user_data'] = {'version': 1, 'platform_sign': 0x5757, 'flags': 12,
                          'base64': base64.b64encode(composite_doc('REI60', 'T1').encode()).decode()}
path = os.path.join(work, 'house.json')
json.dump(project, open(path, 'w'))
newer = os.path.join(work, 'brick.xml')
open(newer, 'w').write(composite_doc('REI90', 'T2'))

console = Console(host, [ostrel], ['--project', path])
run = console.run

def expect(condition, what, lines):
    if not condition:
        sys.exit(what + '\n' + '\n'.join(lines))

def fire(guid):
    for l in run('ifc ' + guid):
        m = re.match(r'ifc Pset_WallCommon::FireRating = (.*)$', l)
        if m:
            return m.group(1)
    return None

out = run('wall 1')
walls = [l.split()[1] for l in out if l.startswith('wall ')]
expect(len(walls) == 1, 'no wall made', out)
wall = walls[0]
expect(fire(wall) == 'REI60', 'the wall lacks the composite\'s value', [])

out = run('composite-doc 1 ' + newer)
expect(any(l == 'stored' for l in out), 'the definitions were not stored', out)
expect(fire(wall) == 'REI60', 'stored definitions alone changed the wall', [])

out = run('composites-changed T1 1')
expect(any('announced' in l for l in out), 'no announcement', out)
expect(fire(wall) == 'REI60', 'a stale stamp changed the wall', out)

out = run('composites-changed T2 1')
expect(any('Sync Elements IFC parameters' in l for l in out), 'no undo step of the resynchronisation', out)
expect(fire(wall) == 'REI90', 'the wall did not take the new definitions', out)
out = run('composites-changed T2')
expect(any('usage' in l for l in out), 'a list without indices was taken', out)

saved = os.path.join(work, 'saved.json')
run('save ' + saved)
run('undo')
expect(fire(wall) == 'REI60', 'one undo did not take the resynchronisation back', [])
console.quit()

p = json.load(open(saved))
element = [e for e in p['elements'] if e['guid'] == wall][0]
expect('REI90' in json.dumps(element), 'the saved wall lacks the new value', [json.dumps(element)])
print('ok')
