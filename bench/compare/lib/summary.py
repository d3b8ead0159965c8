"""Prints the rows the benchmarks wrote as one table, in three parts, and
fails (exit 1) when a goal row is short of its goal: usage: summary.py FILE.

A row is tab-separated: measure, ours, peer, ratio, goal, kind. The kind is
"goal" (the framework against its peer: the row must meet its goal), "info"
(a row that mostly times a stand-in, or has no goal: shown apart, never
failing), "skip" (a row that could not run; ours holds the reason) or
"failed" (a benchmark that failed: it fails the run). A
row without a kind is a goal row when its goal is a plain bound, else an
informative one.

A goal is a plain bound: "<= 2" or ">= 0.5" holds the ratio, "<= 0.3 ms"
(or "< 1 s") holds the first figure of ours in that unit. A goal row whose figure cannot
be read misses its goal."""
import re
import sys

NUMBER = r'([0-9]+(?:\.[0-9]+)?)'
BOUND = r'\s*(<=|>=|<|>)\s*' + NUMBER + r'\s*(\S+)?\s*'


def verdict(ours, ratio, goal):
    m = re.fullmatch(BOUND, goal)
    if not m:
        return 'NO GOAL'
    op, bound, unit = m.group(1), float(m.group(2)), m.group(3)
    if unit:
        v = re.search(NUMBER + r'\s*' + re.escape(unit) + r'\b', ours)
    else:
        v = re.fullmatch(r'\s*' + NUMBER + r'\s*', ratio)
    if not v:
        return 'NO FIGURE'
    value = float(v.group(1))
    met = {'<=': value <= bound, '>=': value >= bound, '<': value < bound, '>': value > bound}[op]
    return 'met' if met else 'NOT MET'


def read_rows(path):
    goals, infos, skips = [], [], []
    for line in open(path):
        if not line.strip():
            continue
        fields = line.rstrip('\n').split('\t')
        r = tuple((fields + ['-'] * 5)[:5])
        kind = fields[5] if len(fields) > 5 else ('goal' if re.fullmatch(BOUND, r[4]) else 'info')
        if kind == 'skip':
            skips.append((r[0], r[1]))
        elif kind == 'info':
            infos.append(r)
        elif kind == 'failed':
            goals.append(r + ('FAILED',))
        else:
            goals.append(r + (verdict(r[1], r[3], r[4]),))
    return goals, infos, skips


def table(head, rows):
    rows = [head] + rows
    widths = [max(len(r[i]) for r in rows) for i in range(len(head))]
    for n, r in enumerate(rows):
        print(' | '.join(v.ljust(w) for v, w in zip(r, widths)).rstrip())
        if n == 0:
            print('-+-'.join('-' * w for w in widths))


def main(path):
    goals, infos, skips = read_rows(path)
    print('Goal rows: the framework against its peers')
    table(('measure', 'ours', 'peer', 'ratio', 'goal', ''), goals)
    if infos:
        print('\nInformative rows: they mostly time a stand-in, or have no goal; they never fail the run')
        table(('measure', 'ours', 'peer', 'ratio', 'note'), infos)
    if skips:
        print('\nSkipped: these rows could not run')
        table(('measure', 'reason'), skips)
    missed = [r for r in goals if r[5] != 'met']
    print()
    print('%d goal row%s, %d met; %d informative, %d skipped' %
          (len(goals), '' if len(goals) == 1 else 's', len(goals) - len(missed), len(infos), len(skips)))
    if missed:
        print('%d row%s short of %s goal' % (len(missed), '' if len(missed) == 1 else 's',
                                             'its' if len(missed) == 1 else 'their'))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
