"""Prints the rows the benchmarks wrote (measure, ours, peer, ratio, goal;
tab-separated) as one table: usage: summary.py FILE."""
import sys

head = ('measure', 'ours', 'peer', 'ratio', 'goal')
rows = [head] + [tuple((line.rstrip('\n').split('\t') + ['-'] * 5)[:5])
                 for line in open(sys.argv[1]) if line.strip()]
widths = [max(len(r[i]) for r in rows) for i in range(5)]
for n, r in enumerate(rows):
    print(' | '.join(v.ljust(w) for v, w in zip(r, widths)).rstrip())
    if n == 0:
        print('-+-'.join('-' * w for w in widths))
