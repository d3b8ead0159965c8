"""Writes a large IFC file for bench/compare/ifc_compare.sh: AC20's header,
then its data records repeated with every reference renumbered per copy.
Usage: ifc_generate.py source.ifc target.ifc megabytes"""
import re
import sys

source, target, megabytes = sys.argv[1], sys.argv[2], float(sys.argv[3])
text = open(source, 'rb').read().decode('latin-1')
start = text.index('DATA;') + len('DATA;')
end = text.rindex('ENDSEC;')
data = text[start:end]
largest = max(int(n) for n in re.findall(r'#(\d+)', data))
token = re.compile(r"'(?:[^']|'')*'|#(\d+)")

with open(target, 'w', encoding='latin-1', newline='') as out:
    out.write(text[:start])
    written, copy = 0, 0
    while written < megabytes * 1e6:
        offset = copy * largest
        chunk = token.sub(lambda m: m.group(0) if m.group(1) is None else '#%d' % (int(m.group(1)) + offset), data)
        out.write(chunk)
        written += len(chunk)
        copy += 1
    out.write(text[end:])
print('%d copies' % copy)
