# Drives korvel-host's console with the companion loaded: a wall with an
# IFC-carrying composite, undo, hand edits answered both ways, a composite
# change with "remember"; then checks the saved project.
import base64, json, os, re, sys

from host_console import Console

host, ostrel, sample, work = sys.argv[1:5]

def composite_doc(fire):
    return ('<KorvelUserData version="1.0"><Properties/><CustomProperties><IFC>'
            '<IFCPropertySet><Name>Pset_WallCommon</Name>'
            '<IFCProperty Type="SingleValue"><Name>IsExternal</Name>'
            '<IFCValueType PrimitiveType="boolean">IfcBoolean</IFCValueType><NominalValue>true</NominalValue></IFCProperty>'
            '<IFCProperty Type="SingleValue"><Name>FireRating</Name>'
            '<IFCValueType PrimitiveType="string">IfcLabel</IFCValueType><NominalValue>' + fire +
            '</NominalValue></IFCProperty></IFCPropertySet></IFC></CustomProperties></KorvelUserData>')

project = json.load(open(sample))
for a in project['attributes']:
    if a['kind'] == 'composite' and a['index'] in (1, 2):
        doc = composite_doc('REI60' if a['index'] == 1 else 'REI90')
        a['user_data'] = {'version': 1, 'platform_sign': 0x5757, 'flags': 12,
                          'base64': base64.b64encode(doc.encode()).decode()}
path = os.path.join(work, 'house.json')
json.dump(project, open(path, 'w'))

console = Console(host, [ostrel], ['--project', path])
run = console.run

def expect(condition, what, lines):
    if not condition:
        sys.exit(what + '\n' + '\n'.join(lines))

def new_wall(composite):
    out = run('wall %d' % composite)
    guids = [l.split()[1] for l in out if l.startswith('wall ')]
    expect(len(guids) == 1, 'no wall made', out)
    return guids[0]

def ifc(guid):
    return {m.group(1): m.group(2) for m in
            (re.match(r'ifc (\S+) = (.*)$', l) for l in run('ifc ' + guid)) if m}

wall = new_wall(1)
props = ifc(wall)
expect(props.get('Pset_WallCommon::FireRating') == 'REI60' and 'Pset_WallCommon::IsExternal' in props,
       'the new wall lacks the properties', [str(props)])
out = run('undo')
out = run('ifc ' + wall)
expect(any('ifc: 0x81060065' in l for l in out), 'undo left the wall', out)
run('redo')
expect(ifc(wall).get('Pset_WallCommon::FireRating') == 'REI60', 'redo lost the properties', [])

# A hand edit, then a change: keep synchronised.
run('ifc-edit %s Pset_WallCommon FireRating REI30' % wall)
run('answer Keep synchronised')
out = run('touch ' + wall)
expect(any('dialog' in l for l in out), 'no question asked', out)
expect(ifc(wall).get('Pset_WallCommon::FireRating') == 'REI60', 'not synchronised back', out)
# Again, desynchronise.
run('ifc-edit %s Pset_WallCommon FireRating REI30' % wall)
run('answer Desynchronise')
run('touch ' + wall)
expect(ifc(wall).get('Pset_WallCommon::FireRating') == 'REI30', 'the own value was not kept', [])

# A composite change: derive, and remember the choice.
other = new_wall(1)
run('answer Derive;check=1')
out = run('touch %s 2' % other)
expect(ifc(other).get('Pset_WallCommon::FireRating') == 'REI90', 'the new composite was not derived', out)

saved = os.path.join(work, 'saved.json')
out = run('save ' + saved)
console.quit()

p = json.load(open(saved))
def user_data(guid):
    for e in p['elements']:
        if e['guid'] == guid:
            return base64.b64decode(e['user_data']['base64']).decode()
    return ''
first, second = user_data(wall), user_data(other)
expect('<Pset_WallCommon::FireRating>0</Pset_WallCommon::FireRating>' in first, 'flag of the kept value', [first])
expect('<Pset_WallCommon::IsExternal>1</Pset_WallCommon::IsExternal>' in first, 'flag of the synced value', [first])
expect('<IFCSyncedComposite>2</IFCSyncedComposite>' in second, 'the synced composite', [second])
settings = [d for d in p.get('module_data', []) if d['name'] == 'PROJECT_SETTINGS']
expect(len(settings) == 1, 'no settings', [str(p.get('module_data'))])
text = base64.b64decode(settings[0]['base64']).decode()
expect('<DEFAULT_IFC_SYNC_OP>3</DEFAULT_IFC_SYNC_OP>' in text, 'the choice was not remembered', [text])
print('ok')
