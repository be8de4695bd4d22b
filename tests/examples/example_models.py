#!/usr/bin/python3
"""The numpy models of the bundled examples (examples/*.module), for tests/examples.

  example_models.py input IN.wav            writes the test signal: 1 s, 44.1 kHz, float32,
                                            left white noise, right 440 Hz + 5 kHz sines
  example_models.py check NAME IN.wav OUT.wav
                                            checks OUT against NAME's model; prints one line
                                            per check and exits 1 when one fails
"""
import struct
import sys

import numpy as np

RATE = 44100
A_ONE_POLE = np.float32(0.095)  # examples/make_examples.py, ONE_POLE


def write_wav(path, channels):
    data = np.stack(channels, axis=1).astype('<f4').tobytes()
    fmt = struct.pack('<HHIIHH', 3, len(channels), RATE, RATE * 4 * len(channels),
                      4 * len(channels), 32)
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + len(data)) + b'WAVE')
        f.write(b'fmt ' + struct.pack('<I', len(fmt)) + fmt)
        f.write(b'data' + struct.pack('<I', len(data)) + data)


def read_wav(path):
    raw = open(path, 'rb').read()
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(raw):
        cid, size = raw[pos:pos + 4], struct.unpack('<I', raw[pos + 4:pos + 8])[0]
        body = raw[pos + 8:pos + 8 + size]
        if cid == b'fmt ':
            fmt = struct.unpack('<HHIIHH', body[:16])
        elif cid == b'data':
            data = body
        pos += 8 + size + (size & 1)
    assert fmt[0] in (3, 0xFFFE) and fmt[5] == 32, 'expected 32-bit float samples'
    return np.frombuffer(data, dtype='<f4').reshape(-1, fmt[1]).T


def one_pole(x):
    """y += a (x - y), in float32 as the code computes it."""
    y = np.empty_like(x)
    s = np.float32(0)
    for n, v in enumerate(x):
        s = np.float32(s + A_ONE_POLE * np.float32(v - s))
        y[n] = s
    return y


def level_at(signal, freq):
    """The amplitude of a sine of `freq` in the signal's second half (a whole number of
    periods of both test sines fits in it), by FFT."""
    tail = signal[len(signal) // 2:].astype(np.float64)
    spectrum = np.abs(np.fft.rfft(tail)) * 2 / len(tail)
    return spectrum[int(round(freq * len(tail) / RATE))]


def check(name, x, y):
    results = []

    def expect(what, ok):
        results.append(ok)
        print(('ok   ' if ok else 'FAIL ') + what)

    expect('%d channels, %d frames' % y.shape, y.shape == x.shape)
    if y.shape != x.shape:
        return False
    if name == 'passthrough':
        expect('the output equals the input sample for sample', np.array_equal(x, y))
    elif name == 'dsp_gain':
        ratio = np.sqrt(np.mean(y.astype(np.float64) ** 2) / np.mean(x.astype(np.float64) ** 2))
        expect('gain %.4f dB (model -6.0206 dB)' % (20 * np.log10(ratio)),
               abs(20 * np.log10(ratio) + 6.0206) < 1e-3)
        expect('every sample is half the input', np.allclose(y, x * 0.5, rtol=0, atol=1e-7))
    elif name == 'onepole_lowpass':
        model = np.stack([one_pole(c) for c in x])
        expect('the recursion y += 0.095 (x - y), max difference %.3g' % np.abs(y - model).max(),
               np.abs(y - model).max() < 1e-5)
        a = float(A_ONE_POLE)
        for f in (440.0, 5000.0):
            w = 2 * np.pi * f / RATE
            want = 20 * np.log10(abs(a / (1 - (1 - a) * np.exp(-1j * w))))
            got = 20 * np.log10(level_at(y[1], f) / level_at(x[1], f))
            expect('response at %g Hz %.3f dB (model %.3f dB)' % (f, got, want),
                   abs(got - want) < 0.05)
    else:
        expect('a model for ' + name, False)
    return all(results)


if __name__ == '__main__':
    if sys.argv[1] == 'input':
        t = np.arange(RATE) / RATE
        noise = np.random.default_rng(46).uniform(-0.5, 0.5, RATE)
        sines = 0.3 * np.sin(2 * np.pi * 440 * t) + 0.3 * np.sin(2 * np.pi * 5000 * t)
        write_wav(sys.argv[2], [noise, sines])
    else:
        sys.exit(0 if check(sys.argv[2], read_wav(sys.argv[3]), read_wav(sys.argv[4])) else 1)
