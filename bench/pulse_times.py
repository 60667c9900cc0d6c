#!/usr/bin/env python3
"""How near trevanix-hrv times each beat of a real pulse to that pulse's own beat times.

    bench/pulse_times.py [--pulses DIR] [--board PATH] [--hrv PATH] [NAME...]

DIR holds the real recordings with their reference (their score.py, which this borrows to run
the board and to write its records as the monitor does). Each recording's strong copy goes
through the board; trevanix-hrv --beats times its beats; each beat within 100 ms of one of the
reference's `pulse_times`, outside the stretches it marks unusable or artefacts, is matched to
it. Printed per recording: the matched beats' offset (the reference's fixed delay) and the SD
of their difference, and RMSSD and SDNN of the same normal intervals both ways."""
import argparse
import bisect
import json
import math
import os
import subprocess
import sys
import tempfile


def figures(iv, j):
    v = [x[j] for x in iv]
    mean = sum(v) / len(v)
    d = [b[j] - a[j] for a, b in zip(iv, iv[1:]) if b[0] == a[0] + 1]
    return math.sqrt(sum(x * x for x in d) / len(d)), math.sqrt(sum((x - mean) ** 2 for x in v) / (len(v) - 1))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--pulses', default=os.path.join('..', 'shared', 'pulses'))
    ap.add_argument('--board', default=os.path.join('build', 'trevanix-board'))
    ap.add_argument('--hrv', default=os.path.join('build', 'trevanix-hrv'))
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
        diff = [(p - t) * 1000 for _, t, p, _ in matched]
        mean = sum(diff) / len(diff)
        sd = math.sqrt(sum((x - mean) ** 2 for x in diff) / (len(diff) - 1))
        span = r.get('hrv_span') or (score.SETTLE, 1e9)
        iv = [(c2, (t2 - t1) * 1000, (p2 - p1) * 1000)
              for (c1, t1, p1, _), (c2, t2, p2, kind) in zip(matched, matched[1:])
              if c2 == c1 + 1 and kind == 'normal' and span[0] <= p1 and p2 <= span[1]]
        if len(iv) < 3 or not any(b[0] == a[0] + 1 for a, b in zip(iv, iv[1:])):
            print(f'{name}: {len(diff)} beats, offset {mean:.1f} ms, SD {sd:.2f} ms; '
                  f'{len(iv)} intervals in its span, too few for RMSSD and SDNN')
            continue
        (ro, so), (rp, sp) = figures(iv, 1), figures(iv, 2)
        print(f'{name}: {len(diff)} beats, offset {mean:.1f} ms, SD {sd:.2f} ms; '
              f'{len(iv)} intervals: RMSSD {ro:.2f} / {rp:.2f} ms ({100 * (ro / rp - 1):+.1f} %), '
              f'SDNN {so:.2f} / {sp:.2f} ms ({100 * (so / sp - 1):+.1f} %)')


if __name__ == '__main__':
    main()
