#!/usr/bin/python3
"""A session's EDF+ as MNE-Python reads it, held to the recording it came from and to the
intervals trevanix-hrv wrote with --ibi. Arguments: EDF RECORDING IBI RATE, the board's own
record rate."""
import csv
import sys

import mne
import numpy as np

edf, recording, ibi = sys.argv[1:4]
board = float(sys.argv[4])
raw = mne.io.read_raw_edf(edf, preload=True, verbose="error")
with open(recording, newline="") as f:
    rows = list(csv.reader(f))[1:]
pulse = np.array([int(r[1]) for r in rows])
rate = np.array([int(r[2]) for r in rows])

assert raw.ch_names == ["Pulse", "Rate"], raw.ch_names
assert abs(raw.info["sfreq"] / board - 1) < 5e-5, (raw.info["sfreq"], board)
data = raw.get_data()
n = len(rows)
assert data.shape[1] >= n and data.shape[1] - n < 100, data.shape
assert np.array_equal(data[0][:n], pulse), "the pulse's samples differ"
assert np.array_equal(data[1][:n], rate), "the rate's samples differ"
# The last data record is filled up with the last values.
assert np.all(data[0][n:] == pulse[-1]) and np.all(data[1][n:] == rate[-1])

notes = raw.annotations
beats = notes.onset[notes.description == "Beat"]
intervals = np.loadtxt(ibi, ndmin=1)
assert len(beats) == len(intervals) + 1, (len(beats), len(intervals))
worst = np.max(np.abs(np.diff(beats) * 1000 - intervals))
assert worst <= 0.06, worst
# Each beat's annotation is on its own pulse's upstroke, in the samples MNE gives.
for t in beats[:50]:
    i = int(round(t * raw.info["sfreq"]))
    assert data[0][i + 3] > data[0][i - 3], t
print("MNE read %d samples and %d beats" % (n, len(beats)))
