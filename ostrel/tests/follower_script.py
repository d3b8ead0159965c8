# Drives korvel-host's console with the companion loaded: each parent wall is
# changed once ("touch"), the project saved, and every follower's position
# and angle checked against the parent's geometry turned here with python's
# math (Rodrigues' formula: the heading about z, the inclination about the
# parent's own axis).
import json, math, os, sys

from host_console import Console

host, ostrel, project, cases_path, work = sys.argv[1:6]
cases = json.load(open(cases_path))

console = Console(host, [ostrel], ['--project', project])
for parent in sorted({c['parent'] for c in cases}):
    out = console.run('touch ' + parent)
    if 'changed' not in out:
        sys.exit('touch failed: ' + '\n'.join(out))
saved = os.path.join(work, 'saved.json')
console.run('save ' + saved)
console.quit()

p = json.load(open(saved))
elements = {e['guid']: e for e in p['elements']}
levels = {s['index']: s['level'] for s in p['stories']}

def turn(v, k, a):
    c, s = math.cos(a), math.sin(a)
    kxv = (k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0])
    kv = sum(k[i] * v[i] for i in range(3))
    return [v[i] * c + kxv[i] * s + k[i] * kv * (1 - c) for i in range(3)]

# The parent's reference point, heading and inclination by its kind.
def frame(case):
    parent = elements[case['parent']]
    f = parent['fields']
    level = levels[parent['story']]
    kind = case.get('parent_kind', 'wall')
    if kind == 'column':
        b = f['box']
        return [(b[0] + b[3]) / 2, (b[1] + b[4]) / 2, b[2] + level], f['axis_angle'], f['slant_angle']
    (bx, by), (ex, ey) = f['begin'][:2], f['end'][:2]
    heading = math.atan2(ey - by, ex - bx) % (2 * math.pi)
    if kind == 'beam':
        return [bx, by, f['box'][2] + level], heading, f['slant_angle']
    inclination = math.pi / 2 - f.get('slant_alpha', math.pi / 2)
    return [bx, by, f.get('bottom', 0.0) + level], heading, inclination

def expected(case):
    start, heading, inclination = frame(case)
    o = case['offset']
    if case['mode'] == 1:
        shift = o
    else:
        # Turned by the heading, then inclined about the parent's own axis:
        # its x axis turned by the heading.
        own_x = turn((1, 0, 0), (0, 0, 1), heading)
        shift = turn(turn(o, (0, 0, 1), heading), own_x, inclination)
    return [start[i] + shift[i] for i in range(3)], heading, inclination

failures = []
def near(what, ours, theirs):
    if abs(ours - theirs) > 1e-9:
        failures.append('%s: %.12f, expected %.12f' % (what, ours, theirs))

for case in cases:
    before = case.get('before')
    follower = elements[case['follower']]
    f = follower['fields']
    point, heading, inclination = expected(case)
    level = levels[follower['story']]
    name = '%s (mode %d)' % (case['name'], case['mode'])
    if case['kind'] == 'object':
        pos = f['placement']['position']
        at = [pos['x'], pos['y'], pos['z'] + level]
        angle = f['placement']['angle']
    else:
        box = f['box']
        at = [(box[0] + box[3]) / 2, (box[1] + box[4]) / 2, box[2] + level]
        angle = None
    if case['mode'] == 0:
        point = before
    for i, axis in enumerate('xyz'):
        near(name + ' ' + axis, at[i], point[i])
    if case['heading']:
        near(name + ' angle', angle, heading + case['heading_offset'])
    elif angle is not None:
        near(name + ' angle', angle, case['angle_before'])
    if case['inclination']:
        near(name + ' slant', f['slant_angle'], inclination + case['inclination_offset'])
if failures:
    sys.exit('\n'.join(failures))
print('ok')
