#!/usr/bin/env python3
"""User data: our read + JSON + print against python3's ElementTree.

The same 2 MB user-data document (10,000 properties in 1,000 property sets)
is read, turned into a JSON-like dictionary of its property sets and printed
again, by our KorvelUserData (userdata_bench_korvel) and by
xml.etree.ElementTree with json.dumps. Time per round; the ratio ours / theirs.

usage: userdata_etree.py BUILD_DIR [ROUNDS]
  BUILD_DIR: a build with -DKORVEL_BUILD_BENCH=ON (holds bin/userdata_bench_korvel)
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'lib'))
from kvbench import summary  # noqa: E402


def etree_round(text):
    root = ET.fromstring(text)
    out = {}
    unique = root.find('Properties/Unique')
    if unique is not None:
        out['properties'] = {'unique': {e.tag: e.text or '' for e in unique}}
    psets = {}
    for pset in root.iterfind('CustomProperties/Psets/Pset'):
        if len(pset) == 0:
            continue
        s = psets.setdefault(pset.get('Guid', ''), {})
        s.update(pset.attrib)
        props = s.setdefault('properties', {})
        for p in pset:
            q = props.setdefault(p.get('Guid', ''), {})
            q.update(p.attrib)
            q['Value'] = p.text or ''
    out['psets'] = psets
    json.dumps(out)
    return ET.tostring(root)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    program = os.path.join(sys.argv[1], 'bin', 'userdata_bench_korvel')
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    if not os.path.exists(program):
        raise SystemExit('userdata_etree: %s is not built (make bench)' % program)
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, 'userdata.xml')
        subprocess.run([program, 'write', path], check=True)
        ours = float(subprocess.run([program, 'run', path, str(rounds)], check=True,
                                    stdout=subprocess.PIPE).stdout.split()[0])
        with open(path, 'rb') as f:
            text = f.read()
        start = time.perf_counter()
        for _ in range(rounds):
            etree_round(text)
        theirs = (time.perf_counter() - start) / rounds
    print('user data read + JSON + print on %.1f MB, %d rounds' % (len(text) / 1e6, rounds))
    print('  ours %.1f ms, ElementTree %.1f ms, ratio %.2f (below 1: ours is faster)'
          % (ours * 1e3, theirs * 1e3, ours / theirs))
    summary('user data read, turned into JSON and printed, %.1f MB (time)' % (len(text) / 1e6), '%.1f ms' % (ours * 1e3),
            'python3 ElementTree %.1f ms' % (theirs * 1e3), '%.2f' % (ours / theirs), '<= 1')


if __name__ == '__main__':
    main()
