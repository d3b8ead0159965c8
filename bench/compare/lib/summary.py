"""Prints the rows the benchmarks wrote (measure, ours, peer, ratio, goal;
tab-separated) as one table: usage: summary.py FILE.

A last column says whether a row meets its goal, where the goal is a plain
bound: "<= 2" or ">= 0.5" holds the ratio, "<= 0.3 ms" holds the first
figure of ours in that unit. Other goals ("linear", "more req/s than c=1")
are read by eye and left blank."""
import re
import sys

NUMBER = r'([0-9]+(?:\.[0-9]+)?)'


def verdict(ours, ratio, goal):
    m = re.fullmatch(r'\s*(<=|>=)\s*' + NUMBER + r'\s*(\S+)?\s*', goal)
    if not m:
        return ''
    op, bound, unit = m.group(1), float(m.group(2)), m.group(3)
    if unit:
        v = re.search(NUMBER + r'\s*' + re.escape(unit) + r'\b', ours)
    else:
        v = re.fullmatch(r'\s*' + NUMBER + r'\s*', ratio)
    if not v:
        return ''
    value = float(v.group(1))
    met = value <= bound if op == '<=' else value >= bound
    return 'met' if met else 'NOT MET'


def main(path):
    head = ('measure', 'ours', 'peer', 'ratio', 'goal', '')
    rows = [head]
    for line in open(path):
        if not line.strip():
            continue
        r = tuple((line.rstrip('\n').split('\t') + ['-'] * 5)[:5])
        rows.append(r + (verdict(r[1], r[3], r[4]),))
    widths = [max(len(r[i]) for r in rows) for i in range(len(head))]
    for n, r in enumerate(rows):
        print(' | '.join(v.ljust(w) for v, w in zip(r, widths)).rstrip())
        if n == 0:
            print('-+-'.join('-' * w for w in widths))
    missed = sum(1 for r in rows[1:] if r[5] == 'NOT MET')
    if missed:
        print('%d row%s short of %s goal' % (missed, '' if missed == 1 else 's', 'its' if missed == 1 else 'their'))


if __name__ == '__main__':
    main(sys.argv[1])
