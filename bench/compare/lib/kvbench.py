"""Helpers the bench/compare python scripts share: our benchmark program in a
build, one timed run of a program (wall time and peak memory by GNU time),
the best of several runs, medians of alternating rounds and the ratio lines.
Scripts import it with sys.path pointing at this folder."""
import os
import statistics
import subprocess


def our_program(build, name):
    """bin/NAME of a build with -DKORVEL_BUILD_BENCH=ON, or leave."""
    path = os.path.join(build, 'bin', name)
    if not os.access(path, os.X_OK):
        raise SystemExit('missing %s: configure with -DKORVEL_BUILD_BENCH=ON and build' % path)
    return path


def run_timed(argv, cwd=None):
    """Wall seconds, peak RSS (MiB) and the standard error of one program,
    measured by /usr/bin/time: a child forked from this script would count the
    script's own memory as its peak."""
    proc = subprocess.run(['/usr/bin/time', '-f', 'KVTIME %e %M'] + argv, cwd=cwd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = proc.stderr.decode(errors='replace')
    if proc.returncode != 0:
        raise SystemExit('failed: %s\n%s' % (' '.join(argv), err))
    line = [l for l in err.splitlines() if l.startswith('KVTIME ')][-1].split()
    return float(line[1]), int(line[2]) / 1024.0, err


def run(argv, cwd=None):
    """Wall seconds and peak RSS (MiB) of one program."""
    sec, mem, _ = run_timed(argv, cwd)
    return sec, mem


def best_of(argv, runs):
    """The shortest time and the largest peak of RUNS runs."""
    best = None
    for _ in range(runs):
        sec, mem = run(argv)
        best = (sec, mem) if best is None else (min(best[0], sec), max(best[1], mem))
    return best


def best_of_each(programs, runs):
    """{name: best_of(argv)} for [(name, argv)], in their order."""
    return {name: best_of(argv, runs) for name, argv in programs}


def print_results(results, width=18):
    print('\n  %-*s %9s %11s' % (width, 'program', 'seconds', 'peak MiB'))
    for name, (sec, mem) in results.items():
        print('  %-*s %9.2f %11.1f' % (width, name, sec, mem))


def print_ratios(results, ours, peers, width=16):
    """Time and memory of OURS over each peer (times under 10 ms count as 10 ms)."""
    base = results[ours]
    for name in peers:
        sec, mem = results[name]
        print('  ours / %-*s time %.2f  memory %.2f' % (width, name, base[0] / max(sec, 0.01), base[1] / mem))


def load_rounds(path):
    """{tool: [[value, ...], ...]} of the lines "tool value ..." a round wrote."""
    rows = {}
    for line in open(path):
        tool, *values = line.split()
        rows.setdefault(tool, []).append([float(v) for v in values])
    return rows


def median(values):
    return statistics.median(values) if values else 0.0


def spread(values):
    """max - min."""
    return max(values) - min(values) if values else 0.0


def ratio(a, b):
    return a / b if b else 0.0


def _row(*fields):
    path = os.environ.get('KV_SUMMARY')
    if path:
        with open(path, 'a') as f:
            f.write('\t'.join(str(v) for v in fields) + '\n')


def summary(measure, ours, peer, ratio_text, goal):
    """One goal row of the table bench/run.sh prints at the end (nothing when
    the script runs alone); a row short of its goal fails the run."""
    _row(measure, ours, peer, ratio_text, goal, 'goal')


def info(measure, ours, peer, ratio_text, note='-'):
    """An informative row (one that mostly times a stand-in): listed apart,
    never failing."""
    _row(measure, ours, peer, ratio_text, note, 'info')


def skip(measure, reason):
    """A row that could not run, named in the table with REASON."""
    print('skipped: %s: %s' % (measure, reason))
    _row(measure, reason, '-', '-', '-', 'skip')


def corpora():
    """The public test data: KORVEL_CORPORA, else ../shared/corpora beside
    the source tree."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    return os.environ.get('KORVEL_CORPORA') or os.path.join(root, '..', 'shared', 'corpora')


def rotated_rounds(programs, rounds, measure):
    """{name: [value, ...]} of MEASURE(argv) for [(name, argv)] over ROUNDS
    rounds, each round starting one program further on."""
    values = {name: [] for name, _ in programs}
    for r in range(rounds):
        k = r % len(programs)
        for name, argv in programs[k:] + programs[:k]:
            values[name].append(measure(argv))
    return values
