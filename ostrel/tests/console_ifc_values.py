# Hand edits of IFC properties that hold a number or a truth value, through
# korvel-host's console with the companion loaded: an edit that the value
# takes is seen and undone as one step; one it cannot take is refused and
# leaves no step.
import base64, json, os, re, sys

from host_console import Console

host, ostrel, sample, work = sys.argv[1:5]

doc = ('<KorvelUserData version="1.0"><Properties/><CustomProperties><IFC>'
       '<IFCPropertySet><Name>Pset_WallCommon</Name>'
       '<IFCProperty Type="SingleValue"><Name>ThermalTransmittance</Name>'
       '<IFCValueType PrimitiveType="real">IfcThermalTransmittanceMeasure</IFCValueType>'
       '<NominalValue>0.25</NominalValue></IFCProperty>'
       '<IFCProperty Type="SingleValue"><Name>IsExternal</Name>'
       '<IFCValueType PrimitiveType="boolean">IfcBoolean</IFCValueType><NominalValue>true</NominalValue></IFCProperty>'
       '<IFCProperty Type="SingleValue"><Name>FireRating</Name>'
       '<IFCValueType PrimitiveType="string">IfcLabel</IFCValueType><NominalValue>REI60</NominalValue></IFCProperty>'
       '</IFCPropertySet></IFC></CustomProperties></KorvelUserData>')

project = json.load(open(sample))
for a in project['attributes']:
    if a['kind'] == 'composite' and a['index'] == 1:
        a['user_data'] = {'version': 1, 'platform_sign': 0x5757, 'flags': 12,
                          'base64': base64.b64encode(doc.encode()).decode()}
path = os.path.join(work, 'house.json')
json.dump(project, open(path, 'w'))

console = Console(host, [ostrel], ['--project', path])
run = console.run

def expect(condition, what, lines):
    if not condition:
        sys.exit(what + '\n' + '\n'.join(lines))

def ifc(guid):
    return {m.group(1): m.group(2) for m in
            (re.match(r'ifc (\S+) = (.*)$', l) for l in run('ifc ' + guid)) if m}

def steps():
    return [l for l in run('steps') if l.startswith('step: ')]

out = run('wall 1')
guids = [l.split()[1] for l in out if l.startswith('wall ')]
expect(len(guids) == 1, 'no wall made', out)
wall = guids[0]
props = ifc(wall)
expect(float(props.get('Pset_WallCommon::ThermalTransmittance', 'nan')) == 0.25, 'no number to edit', [str(props)])
before = steps()

# Each value the property can hold takes effect, one undo step each.
for name, value, seen in [('ThermalTransmittance', '0.3', lambda v: float(v) == 0.3),
                          ('IsExternal', 'false', lambda v: v == 'false'),
                          ('FireRating', 'REI30', lambda v: v == 'REI30')]:
    out = run('ifc-edit %s Pset_WallCommon %s %s' % (wall, name, value))
    expect('edited' in out, 'edit of %s not done' % name, out)
    got = ifc(wall).get('Pset_WallCommon::' + name, '')
    expect(seen(got), '%s is %r after the edit to %s' % (name, got, value), out)
expect(len(steps()) == len(before) + 3, 'not one step per edit', steps())

# A value the property cannot hold is refused: no change, no step.
for name, value in [('ThermalTransmittance', 'warm'), ('ThermalTransmittance', '0.3x'),
                    ('ThermalTransmittance', '1e999'), ('IsExternal', 'maybe')]:
    out = run('ifc-edit %s Pset_WallCommon %s %s' % (wall, name, value))
    expect('edited' not in out and any(l.startswith('ifc-edit: ') for l in out), 'refusal of %r not said' % value, out)
    expect(not any('undo step' in l for l in out), 'refusal of %r made a step' % value, out)
expect(len(steps()) == len(before) + 3, 'a refused edit made a step', steps())
props = ifc(wall)
expect(float(props['Pset_WallCommon::ThermalTransmittance']) == 0.3, 'a refused edit changed the number', [str(props)])
expect(props['Pset_WallCommon::IsExternal'] == 'false', 'a refused edit changed the truth value', [str(props)])

# Undo takes the number back.
run('undo')
run('undo')
run('undo')
props = ifc(wall)
expect(float(props['Pset_WallCommon::ThermalTransmittance']) == 0.25, 'undo kept the number', [str(props)])
console.quit()
print('ok')
