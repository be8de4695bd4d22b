#!/usr/bin/python3
"""The numpy models of the bundled examples (examples/*.module), for tests/examples.

  example_models.py input IN.wav            writes the test signal: 1 s, 44.1 kHz, float32,
                                            left white noise, right 440 Hz + 5 kHz sines
  example_models.py midi IN.mid             writes the synth's MIDI file: A4 and E5 from 0 s
                                            to 1 s (velocity 100)
  example_models.py chord IN.mid           writes eight notes held together from 0 s to 1 s
  example_models.py variant NAME OUT.module
                                            writes the example variant NAME (VARIANTS): an
                                            example whose knobs stand elsewhere
  example_models.py midi-effect IN.mid     writes the MIDI effect's input: notes on
                                            channels 1 and 2 and a controller, most of them
                                            inside a block
  example_models.py check NAME IN OUT.wav
                                            checks OUT against NAME's model; prints one line
                                            per check and exits 1 when one fails
  example_models.py check-midi NAME IN.mid OUT.mid
                                            checks the MIDI NAME sent (OUT.mid, read by mido)
                                            against its model of IN.mid
"""
import os
import struct
import sys

import numpy as np
from scipy.signal import lfilter

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'examples'))
import make_examples  # noqa: E402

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


NOTES = (69, 76)  # A4, E5
CHORD = (48, 52, 55, 60, 64, 67, 72, 76)  # eight notes of C major over three octaves
NOTE_SECONDS = 1.0
ENV_STEP = 0.002  # examples/make_examples.py, SINE_VOICE
VOICE_LEVEL = 0.12  # examples/make_examples.py, SINE_VOICE

# The examples with their knobs elsewhere: (the example, its module, how its knobs stand).
VARIANTS = {
    'poly_synth': ('poly_synth', lambda: make_examples.poly_synth('Poly synth', make_examples.SINE_VOICE),
                   dict(cutoff=0.225, level=1.0)),
    'poly_synth_dark': ('poly_synth', lambda: make_examples.poly_synth(
        'Poly synth', make_examples.SINE_VOICE, cutoff=0.0, level=0.5), dict(cutoff=0.0, level=0.5)),
    'poly_synth_chord': ('poly_synth', None, dict(cutoff=0.225, level=1.0)),
    'parameter_gain_half': ('parameter_gain', lambda: make_examples.parameter_gain(
        'Parameter gain', 0.5), dict(value=0.5)),
}


def write_midi(path, notes=NOTES, seconds=NOTE_SECONDS):
    """The notes held together from 0 s to `seconds` (velocity 100)."""
    def vlq(n):
        out = [n & 0x7F]
        n >>= 7
        while n:
            out.append(0x80 | (n & 0x7F))
            n >>= 7
        return bytes(reversed(out))
    # 480 ticks a quarter at the default 120 bpm: 960 ticks a second.
    ev = b''.join(vlq(0) + bytes([0x90, n, 100]) for n in notes)
    ev += b''.join(vlq(int(960 * seconds) if i == 0 else 0) + bytes([0x80, n, 0])
                   for i, n in enumerate(notes))
    ev += vlq(0) + b'\xff\x2f\x00'
    with open(path, 'wb') as f:
        f.write(b'MThd' + struct.pack('>IHHH', 6, 0, 1, 480) + b'MTrk' + struct.pack('>I', len(ev)) + ev)


# The MIDI effect's input, at 480 ticks a quarter and 120 bpm (960 ticks a second): (tick,
# message bytes). A tick is 45.9375 frames at 44.1 kHz, so most events fall inside a block.
MIDI_EFFECT_INPUT = [(0, (0x90, 60, 100)), (240, (0x91, 64, 80)), (300, (0xB0, 7, 90)),
                     (480, (0x80, 60, 0)), (576, (0x90, 67, 127)), (960, (0x81, 64, 0)),
                     (960, (0x80, 67, 64))]


def write_midi_effect_input(path):
    import mido
    track = mido.MidiTrack()
    last = 0
    for tick, data in MIDI_EFFECT_INPUT:
        message = mido.Message.from_bytes(list(data))
        message.time = tick - last
        last = tick
        track.append(message)
    f = mido.MidiFile(type=0, ticks_per_beat=480)
    f.tracks.append(track)
    f.save(path)


def midi_events(path):
    """(frame at 44.1 kHz, message bytes) of each channel message of a MIDI file, by mido."""
    import mido
    f, t, tempo, out = mido.MidiFile(path), 0.0, 500000, []
    for track in f.tracks:  # format 0: one track
        for m in track:
            t += mido.tick2second(m.time, f.ticks_per_beat, tempo)
            if m.type == 'set_tempo':
                tempo = m.tempo
            elif not m.is_meta and m.type != 'sysex':
                out.append((round(t * RATE), tuple(m.bytes())))
    return out


def check_midi(name, sent_in, sent_out, expect):
    """channel_filter: the messages of channel 1, unchanged and in order, the others dropped;
    each leaves at the frame it came in at, whatever the block size."""
    assert name == 'channel_filter'
    model = [(frame, data) for frame, data in sent_in if data[0] & 0x0F == 0]
    expect('%d messages in, %d out (model %d)' % (len(sent_in), len(sent_out), len(model)),
           len(sent_out) == len(model))
    for want, got in zip(model, sent_out):
        expect('%s at frame %d (model %s at %d)' % (bytes(got[1]).hex(' '), got[0],
                                                    bytes(want[1]).hex(' '), want[0]), got == want)


def peak_frequency(signal, near):
    """The frequency of the spectrum's peak within 20 Hz of `near`, by FFT with a Hann window
    and a parabola through the peak's bin and its neighbours."""
    spectrum = np.abs(np.fft.rfft(signal * np.hanning(len(signal))))
    step = RATE / len(signal)
    lo, hi = int((near - 20) / step), int((near + 20) / step)
    k = lo + int(np.argmax(spectrum[lo:hi]))
    a, b, c = np.log(spectrum[k - 1:k + 2])
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * step


def cutoff_hz(position):
    return make_examples.CUTOFF_LOW + position * (make_examples.CUTOFF_HIGH - make_examples.CUTOFF_LOW)


def synth_model(notes, frames, cutoff, level):
    """The voices of `notes` held from the first sample: each a sine with its envelope (the
    phase and the envelope take their first step at the first sample), through the one-pole
    low-pass y += a (x - y), a = 1 - exp(-2 pi fc / 44100), at VOICE_LEVEL * level; summed."""
    n = np.arange(frames)
    env = 1 - (1 - ENV_STEP) ** (n + 1)
    a = 1 - np.exp(-2 * np.pi * cutoff_hz(cutoff) / RATE)
    out = np.zeros(frames)
    for k in notes:
        x = env * np.sin(2 * np.pi * 440.0 * 2 ** ((k - 69) / 12) * (n + 1) / RATE)
        out += lfilter([a], [1, -(1 - a)], x)
    return out * VOICE_LEVEL * level


def check_synth(y, expect, knobs, notes=NOTES):
    expect('1 channel, %d frames (1 s of notes and 1 s of tail)' % y.shape[1],
           y.shape == (1, 2 * RATE))
    if y.shape != (1, 2 * RATE):
        return
    y = y[0].astype(np.float64)
    peak = np.abs(y).max()
    expect('%d notes peak at %.3f, below 1.0' % (len(notes), peak), peak < 1.0)
    held = y[int(0.2 * RATE):int(NOTE_SECONDS * RATE)]
    if notes == NOTES:
        for note in NOTES:
            want = 440.0 * 2 ** ((note - 69) / 12)
            got = peak_frequency(held, want)
            expect('note %d sounds at %.2f Hz (model %.2f Hz)' % (note, got, want),
                   abs(got - want) < 0.5)
    # The whole held part against the model; the code's sine is an approximation, good to
    # about 1e-3 of full scale.
    model = synth_model(notes, int(NOTE_SECONDS * RATE), **knobs)
    error = np.abs(y[:len(model)] - model).max()
    expect('the notes with their envelope through the low-pass at %g Hz, level %g: max '
           'difference %.2g from the model' % (cutoff_hz(knobs['cutoff']), knobs['level'], error),
           error < 4e-3 * len(notes) * VOICE_LEVEL * knobs['level'])
    tail = y[int((NOTE_SECONDS + 0.2) * RATE):]
    expect('silent 0.2 s after the notes end (peak %.2g)' % np.abs(tail).max(),
           np.abs(tail).max() < 1e-3)


def check(name, x, y):
    results = []

    def expect(what, ok):
        results.append(ok)
        print(('ok   ' if ok else 'FAIL ') + what)

    example, _, knobs = VARIANTS.get(name, (name, None, {}))
    if example == 'poly_synth':
        check_synth(y, expect, knobs, CHORD if name == 'poly_synth_chord' else NOTES)
        return all(results)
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
    elif example == 'parameter_gain':
        gain = knobs.get('value', 0.25)
        ratio = np.sqrt(np.mean(y.astype(np.float64) ** 2) / np.mean(x.astype(np.float64) ** 2))
        want = 20 * np.log10(gain)
        expect('gain %.4f dB (model %.4f dB, the parameter at %g)' % (20 * np.log10(ratio), want, gain),
               abs(20 * np.log10(ratio) - want) < 1e-3)
        expect('every sample is %g times the input' % gain,
               np.allclose(y, x * gain, rtol=0, atol=1e-7))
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
    elif sys.argv[1] == 'midi':
        write_midi(sys.argv[2])
    elif sys.argv[1] == 'chord':
        write_midi(sys.argv[2], CHORD)
    elif sys.argv[1] == 'variant':
        with open(sys.argv[3], 'wb') as f:
            f.write(VARIANTS[sys.argv[2]][1]())
    elif sys.argv[1] == 'midi-effect':
        write_midi_effect_input(sys.argv[2])
    elif sys.argv[1] == 'check-midi':
        results = []

        def expect(what, ok):
            results.append(ok)
            print(('ok   ' if ok else 'FAIL ') + what)
        check_midi(sys.argv[2], midi_events(sys.argv[3]), midi_events(sys.argv[4]), expect)
        sys.exit(0 if results and all(results) else 1)
    else:
        name = sys.argv[2]
        x = None if name.startswith('poly_synth') else read_wav(sys.argv[3])
        sys.exit(0 if check(name, x, read_wav(sys.argv[4])) else 1)
