#!/usr/bin/env python3
"""How near trevanix-hrv times each beat of a real pulse to that pulse's own beat times.

    bench/pulse_times.py [--pulses DIR] [--board PATH] [--hrv PATH] [--follows] [--stretches]
                         [NAME...]

DIR holds the real recordings with their reference (their score.py, which this borrows to run
the board and to write its records as the monitor does). Each recording's strong copy goes
through the board; trevanix-hrv --beats times its beats; each beat within 100 ms of one of the
reference's `pulse_times`, outside the stretches it marks unusable or artefacts, is matched to
it. Printed per recording: the matched beats' offset (the reference's fixed delay), the SD of
their difference and that SD as the median absolute difference tells it (1.4826 MAD, which a few
odd beats do not move), and RMSSD and SDNN of the same normal intervals both ways. With --follows,
also what the differences follow: their regression on the reference's interval before the beat
and after it (ms per 100 ms), their correlation with the fall of the foot (the pulse's mean from
150 to 80 ms before the beat less its mean from 80 to 20 ms before) and with the beat before.
With --stretches, also the whole recording's RMSSD and SDNN from trevanix-hrv's normal intervals,
apart outside the stretches the reference leaves out (its unusable and artefact stretches, each
interval within 0.5 s of one counted in) and inside them, beside the pulse's own figures as
score.py takes them over the whole recording."""
import argparse
import bisect
import gzip
import json
import math
import os
import statistics
import subprocess
import sys
import tempfile


def figures(iv, j):
    v = [x[j] for x in iv]
    mean = sum(v) / len(v)
    d = [b[j] - a[j] for a, b in zip(iv, iv[1:]) if b[0] == a[0] + 1]
    return math.sqrt(sum(x * x for x in d) / len(d)), math.sqrt(sum((x - mean) ** 2 for x in v) / (len(v) - 1))


def has_figures(iv):
    """Whether the intervals hold enough, and two adjacent ones, for RMSSD and SDNN."""
    return len(iv) >= 3 and any(b[0] == a[0] + 1 for a, b in zip(iv, iv[1:]))


def correlation(x, y):
    mx, my = sum(x) / len(x), sum(y) / len(y)
    sxy = sum((a - mx) * (b - my) for a, b in zip(x, y))
    sxx, syy = sum((a - mx) ** 2 for a in x), sum((b - my) ** 2 for b in y)
    return sxy / math.sqrt(sxx * syy) if sxx > 0 and syy > 0 else 0.0


def follows(e, before, after):
    """The least-squares slopes of e on before and after, both centred."""
    n = len(e)
    mb, ma, me = sum(before) / n, sum(after) / n, sum(e) / n
    b = [x - mb for x in before]
    a = [x - ma for x in after]
    y = [x - me for x in e]
    bb, aa, ab = sum(x * x for x in b), sum(x * x for x in a), sum(x * z for x, z in zip(b, a))
    by, ay = sum(x * z for x, z in zip(b, y)), sum(x * z for x, z in zip(a, y))
    det = bb * aa - ab * ab
    if det == 0:
        return 0.0, 0.0
    return (by * aa - ay * ab) / det, (ay * bb - by * ab) / det


def what_it_follows(name, r, pulses, matched, times):
    with gzip.open(os.path.join(pulses, r['strong']), 'rt') as f:
        signal = [int(v) for v in f.read().split()]
    e, before, after, fall = [], [], [], []
    for c, t, p, _ in matched:
        if c == 0 or c + 1 >= len(times):
            continue
        k = int(times[c] * 500)
        early, late = signal[max(0, k - 75):max(0, k - 40)], signal[max(0, k - 40):max(0, k - 10)]
        e.append((p - t) * 1000)
        before.append((times[c] - times[c - 1]) * 1000)
        after.append((times[c + 1] - times[c]) * 1000)
        fall.append(sum(early) / len(early) - sum(late) / len(late) if k > 80 else 0.0)
    if len(e) < 3:
        return
    kb, ka = follows(e, before, after)
    print(f'  {name}: per 100 ms of the interval before {100 * kb:+.2f} ms, after {100 * ka:+.2f} '
          f'ms; correlation with the foot\'s fall {correlation(e, fall):+.2f}, '
          f'with the beat before {correlation(e[1:], e[:-1]):+.2f}')


def by_stretches(name, r, rows, first, score):
    bad = [tuple(x) for x in r['unusable'] + r['artefacts']]
    parts = ([], [])
    for i in range(1, len(rows)):
        if rows[i][2] != 'normal':
            continue
        t1, t2 = float(rows[i - 1][0]) + first, float(rows[i][0]) + first
        if t1 < score.SETTLE:
            continue
        inside = any(t1 - 0.5 < y and t2 + 0.5 > x for x, y in bad)
        parts[inside].append((i, float(rows[i][1])))

    def rmssd_sdnn(iv):
        if not has_figures(iv):
            return f'{len(iv)} intervals'
        return '{} intervals, {:.1f} / {:.1f} ms'.format(len(iv), *figures(iv, 1))

    own = score.nn_figures(r['pulse_times'], score.SETTLE, r['seconds'], bad,
                           score.ectopic(r['pulse_times']))
    theirs = f'{own["rmssd_ms"]:.1f} / {own["sdnn_ms"]:.1f} ms' if own else 'too few'
    print(f'  {name}: RMSSD / SDNN outside the reference\'s stretches {rmssd_sdnn(parts[0])}; '
          f'inside them {rmssd_sdnn(parts[1])}; the pulse\'s own, outside: {theirs}')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--pulses', default=os.path.join('..', 'shared', 'pulses'))
    ap.add_argument('--board', default=os.path.join('build', 'trevanix-board'))
    ap.add_argument('--hrv', default=os.path.join('build', 'trevanix-hrv'))
    ap.add_argument('--follows', action='store_true')
    ap.add_argument('--stretches', action='store_true')
    ap.add_argument('names', nargs='*')
    args = ap.parse_args()
    sys.path.insert(0, os.path.abspath(args.pulses))
    import score
    names = args.names or sorted(n[:-5] for n in os.listdir(args.pulses) if n.endswith('.json'))
    for name in names:
        r = json.load(open(os.path.join(args.pulses, name + '.json')))
        times = r.get('pulse_times')
        if not times:
            continue
        with tempfile.TemporaryDirectory() as d:
            run = score.run_board(args.board, os.path.join(args.pulses, r['strong']), d)
            if 'error' in run:
                print(f'{name}: {run["error"]}')
                continue
            path, table = os.path.join(d, 'r.csv'), os.path.join(d, 'beats.csv')
            score.write_recording(path, run['recs'], run['off'], sum(map(ord, r['name'])))
            p = subprocess.run([args.hrv, '--beats', table, path], capture_output=True, text=True,
                               timeout=600)
            if not os.path.exists(table):
                print(f'{name}: trevanix-hrv wrote no beats (status {p.returncode}): '
                      f'{p.stderr.strip()[-200:]}')
                continue
            with open(table) as f:
                rows = [line.split(',') for line in f.read().split('\n')[1:] if line]
        first = (4 + run['off']) / 500.0  # the first record on the signal's clock
        bad = [tuple(s) for s in r['unusable'] + r['artefacts']]
        matched = []
        for row in rows:
            t = float(row[0]) + first
            if t < score.SETTLE or any(x - 1 < t < y + 1 for x, y in bad):
                continue
            k = bisect.bisect_left(times, t)
            c = min((j for j in (k - 1, k) if 0 <= j < len(times)), key=lambda j: abs(times[j] - t))
            if abs(times[c] - t) < 0.1:
                matched.append((c, t, times[c], row[2]))
        if args.follows:
            what_it_follows(name, r, args.pulses, matched, times)
        if args.stretches:
            by_stretches(name, r, rows, first, score)
        diff = [(p - t) * 1000 for _, t, p, _ in matched]
        mean = sum(diff) / len(diff)
        sd = math.sqrt(sum((x - mean) ** 2 for x in diff) / (len(diff) - 1))
        centre = statistics.median(diff)
        robust = 1.4826 * statistics.median(abs(x - centre) for x in diff)
        span = r.get('hrv_span') or (score.SETTLE, 1e9)
        iv = [(c2, (t2 - t1) * 1000, (p2 - p1) * 1000)
              for (c1, t1, p1, _), (c2, t2, p2, kind) in zip(matched, matched[1:])
              if c2 == c1 + 1 and kind == 'normal' and span[0] <= p1 and p2 <= span[1]]
        if not has_figures(iv):
            print(f'{name}: {len(diff)} beats, offset {mean:.1f} ms, SD {sd:.2f} ms '
                  f'({robust:.2f} ms by MAD); '
                  f'{len(iv)} intervals in its span, too few for RMSSD and SDNN')
            continue
        (ro, so), (rp, sp) = figures(iv, 1), figures(iv, 2)
        print(f'{name}: {len(diff)} beats, offset {mean:.1f} ms, SD {sd:.2f} ms '
              f'({robust:.2f} ms by MAD); '
              f'{len(iv)} intervals: RMSSD {ro:.2f} / {rp:.2f} ms ({100 * (ro / rp - 1):+.1f} %), '
              f'SDNN {so:.2f} / {sp:.2f} ms ({100 * (so / sp - 1):+.1f} %)')


if __name__ == '__main__':
    main()
