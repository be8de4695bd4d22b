#!/usr/bin/python3
"""The level of each given frequency in a recording, read by numpy's FFT through scipy's
flat-top window (whose peak loses under 0.01 dB wherever the tone falls between two bins).

Use: tone_levels.py RAW RATE FREQUENCY...
RAW holds float32 samples of one channel (the machine's byte order). Prints one line per
frequency: the amplitude of a sine at it (the windowed spectrum's largest magnitude within
one bin of it, scaled so that a full-scale sine reads 1).
"""
import sys

import numpy
from scipy.signal import windows


def main(argv):
    samples = numpy.fromfile(argv[1], dtype=numpy.float32).astype(numpy.float64)
    rate = float(argv[2])
    window = windows.flattop(len(samples), sym=False)
    spectrum = numpy.abs(numpy.fft.rfft(samples * window)) * 2.0 / window.sum()
    for text in argv[3:]:
        k = int(round(float(text) * len(samples) / rate))
        low, high = max(k - 1, 0), min(k + 2, len(spectrum))
        print('%.6f' % spectrum[low:high].max())


if __name__ == '__main__':
    main(sys.argv)
