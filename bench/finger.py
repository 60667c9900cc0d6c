#!/usr/bin/env python3
"""How the board's beat detection does on a real finger's pulse under breathing and noise.

    bench/finger.py FILE [--rate HZ] [--board PATH] [--seeds N] [--all] [--move AT:TO ...]

FILE holds a clean finger pulse from a pulse-sensor board, one reading a line, --rate readings a
second (100 unless told). Its beats are the steepest 8 ms rise of each pulse, found on the clean
pulse itself. The pulse is resampled to the board's 500 readings a second, scaled to a weak
swing, and given a breathing wave of the baseline and noise on each reading; each case goes
through the board (`trevanix-board --signal`, or any program that reads and writes as it does)
and is scored as ../shared/pulses/score.py scores: a flag finds a beat from 150 ms before to
250 ms after it, one flag a beat, from 6 s on; the rate is right within 3 a minute of the mean
of the last ten true intervals. Printed: every case with a missed beat, an extra flag or a rate
right on under 98 % of the records (every case with --all), then the totals. --move AT:TO puts
the beat found within 50 ms of AT seconds at TO instead, for a beat the finder misplaces (say,
on the slow climb after a small beat, not on the small beat's own upstroke)."""
import argparse
import bisect
import concurrent.futures
import itertools
import math
import os
import random
import subprocess
import sys
import tempfile


def resample(x, rate):
    """Catmull-Rom through the readings, at 500 a second."""
    out, n = [], len(x)
    for k in range(int((n - 1) / rate * 500)):
        t = k * rate / 500
        i = int(t)
        u = t - i
        p = [x[min(max(j, 0), n - 1)] for j in (i - 1, i, i + 1, i + 2)]
        out.append(0.5 * (2 * p[1] + (p[2] - p[0]) * u + (2 * p[0] - 5 * p[1] + 4 * p[2] - p[3]) * u * u +
                          (3 * p[1] - p[0] - 3 * p[2] + p[3]) * u ** 3))
    return out


def upstrokes(y):
    """The steepest 8 ms rise of each pulse: a local top of the slope over half the steepest of
    the 2 s around it, the steepest one of any within 400 ms."""
    d = [y[i + 4] - y[i] for i in range(len(y) - 4)]
    beats = []
    for i in range(1, len(d) - 1):
        if d[i] >= d[i - 1] and d[i] > d[i + 1] and d[i] > 0.5 * max(d[max(0, i - 500):i + 500]):
            if beats and i - beats[-1] < 200:
                if d[i] > d[beats[-1]]:
                    beats[-1] = i
            else:
                beats.append(i)
    return [(i + 2) / 500 for i in beats]


def run(board, readings, tmp, name='signal.txt'):
    path = os.path.join(tmp, name)
    with open(path, 'w') as f:
        f.write('\n'.join(str(v) for v in readings) + '\n')
    p = subprocess.run([board, '--signal', path, '--fast', '--stdout'], capture_output=True,
                       text=True, timeout=600)
    recs = [tuple(int(v) for v in line.split(',')) for line in p.stdout.split('\n')
            if line.count(',') == 2 and line.replace(',', '').isdigit()]
    if len(recs) < len(readings) // 5 - 10:
        sys.exit(f'{board} gave {len(recs)} records (status {p.returncode}): {p.stderr.strip()[-200:]}')
    # each record is the mean of five readings; its flag is raised on its last
    return [((5 * j + 4) / 500, r[1], r[2]) for j, r in enumerate(recs)]


def score(beats, recs, start=6.0):
    flags = [t for t, _, beat in recs if beat]
    used, missed = set(), 0
    counted = [b for b in beats if b >= start and b < recs[-1][0] - 0.3]
    for b in counted:
        j = bisect.bisect_left(flags, b - 0.150)
        while j < len(flags) and flags[j] <= b + 0.250 and j in used:
            j += 1
        if j < len(flags) and flags[j] <= b + 0.250:
            used.add(j)
        else:
            missed += 1
    extra = sum(1 for j, f in enumerate(flags)
                if j not in used and start + 0.2 <= f <= counted[-1] + 0.250)
    n = ok = 0
    for t, rate, _ in recs:
        i = bisect.bisect_right(beats, t)
        if t < start + 4 or i < 11:
            continue
        n += 1
        ok += abs(rate - 600 / (beats[i - 1] - beats[i - 11])) <= 3
    return len(counted), missed, extra, ok / n if n else 1.0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('file')
    ap.add_argument('--rate', type=float, default=100)
    ap.add_argument('--board', default=os.path.join(os.path.dirname(__file__), '..', 'build',
                                                     'trevanix-board'))
    ap.add_argument('--seeds', type=int, default=2)
    ap.add_argument('--all', action='store_true')
    ap.add_argument('--move', action='append', default=[], metavar='AT:TO')
    a = ap.parse_args()
    with open(a.file) as f:
        x = [float(v) for v in f.read().split()]
    y = resample(x, a.rate)
    beats = upstrokes(y)
    for move in a.move:
        at, to = (float(v) for v in move.split(':'))
        near = [b for b in beats if abs(b - at) < 0.05]
        if not near:
            sys.exit(f'--move {move}: no beat found within 50 ms of {at} s')
        beats = sorted(to if b == near[0] else b for b in beats)
    if len(beats) < 12 or beats[-1] < 10:
        sys.exit(f'{a.file}: {len(beats)} beats in {len(y) / 500:.1f} s; 12 beats and 10 s at least')
    rises = sorted(max(y[int(b * 500):int(b * 500) + 75]) - min(y[int(b * 500) - 60:int(b * 500)])
                   for b in beats[1:-1])
    rise = rises[len(rises) // 2]
    mid = sorted(y)[len(y) // 2]
    print(f'{a.file}: {len(beats)} beats, {60 * (len(beats) - 1) / (beats[-1] - beats[0]):.1f} a minute, '
          f'the systolic rise {rise:.0f} counts')
    print('swing  breathing  Hz   noise  seed | beats missed extra rate right')
    cases = list(itertools.product((30, 45), (0.25, 0.5, 0.75, 1.0), (0.2, 0.3), (0.5, 1, 2),
                                   range(1, a.seeds + 1)))

    def case(number, swing, breath, hz, noise, seed):
        rng = random.Random(seed * 7919 + int(noise * 10))
        phase = rng.uniform(0, 2 * math.pi)
        readings = [min(1023, max(0, round(
            512 + (v - mid) * swing / rise + breath * swing * math.sin(2 * math.pi * hz * k / 500 + phase) +
            rng.gauss(0, noise)))) for k, v in enumerate(y)]
        return score(beats, run(a.board, readings, tmp, f'signal-{number}.txt'))

    total = [0, 0, 0, 0, 0]
    # The board's runs (the firmware on a simulated chip takes seconds a case) go side by side.
    with tempfile.TemporaryDirectory() as tmp, \
            concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 1) as pool:
        results = pool.map(lambda c: case(*c), ((i, *c) for i, c in enumerate(cases)))
        for (swing, breath, hz, noise, seed), (n, missed, extra, right) in zip(cases, results):
            for i, v in enumerate((n, missed, extra, right, 1)):
                total[i] += v
            if a.all or missed or extra or right < 0.98:
                print(f'{swing:5}  {breath:9.2f}  {hz:.1f}  {noise:5}  {seed:4} | {n:5} {missed:6} {extra:5} '
                      f'{right:10.3f}')
    print(f'all {total[4]} cases: {total[0]} beats, {total[1]} missed, {total[2]} extra, the rate right '
          f'on {total[3] / total[4]:.3f} of the records on the mean')


if __name__ == '__main__':
    sys.exit(main())
