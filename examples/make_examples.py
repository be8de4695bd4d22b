#!/usr/bin/python3
"""Writes the bundled example module files with the record writer of the module fixtures
(tests/fixtures/modules/make_modules.py).

A module file holds one module's schematic stream: the format version (i16), then the
module's component record (type id 1). Module input (138) and output (139) components carry
their connector type, flags and label.

Run it again after changing it; the files it writes are committed.
"""
import os
import struct
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'fixtures', 'modules'))
import make_modules  # noqa: E402
from make_modules import component, cstr, link  # noqa: E402,F401

VERSION = 156
MONO, STREAM, MIDI = 6, 39, 4


def boundary(type_id, x, y, conn_type, label):
    """A module input or output whose caption is its label."""
    return make_modules.boundary(type_id, x, y, conn_type, 1, label, label)


def module(caption, entries, links, width=8, height=6):
    """A module file: the version word, then the module's record."""
    return struct.pack('<h', VERSION) + make_modules.module(
        caption, 10, 10, make_modules.contents(entries, links), width, height)


def passthrough(caption, conn_type, names):
    """Inputs linked straight to outputs of the same type, one pair per name."""
    n = len(names)
    entries = [boundary(138, 2, 2 + 3 * i, conn_type, name) for i, name in enumerate(names)]
    entries += [boundary(139, 12, 2 + 3 * i, conn_type, name) for i, name in enumerate(names)]
    return module(caption, entries, [link(i, 0, n + i, 0) for i in range(n)])


def stereo_code(caption, code_caption, text):
    """A stereo effect: each Mono input through its own DSP code component (one input, one
    output, the same text) to the Mono output of its side."""
    sides = ['Left', 'Right']
    entries = [boundary(138, 2, 2 + 8 * i, MONO, name) for i, name in enumerate(sides)]
    entries += [make_modules.code_component(154, 8, 2 + 8 * i, code_caption + ' ' + name, text, 1, 1)
                for i, name in enumerate(sides)]
    entries += [boundary(139, 20, 2 + 8 * i, MONO, name) for i, name in enumerate(sides)]
    # module input i -> code i's input 0; code i's output 1 (0 is its listing) -> module output i
    links = [link(i, 0, 2 + i, 0) for i in range(2)] + [link(2 + i, 1, 4 + i, 0) for i in range(2)]
    return module(caption, entries, links)


# A one-pole low-pass in DSP code: y += a (x - y) with a = 1 - exp(-2 pi fc / fs), here fc
# about 700 Hz at 44.1 kHz (a = 0.095). The variable y keeps its value from sample to sample.
ONE_POLE = ('streamin in;\nstreamout out;\nfloat y;\n'
            'y = y + 0.095*(in - y);\nout = y;\n')
# A gain of one half (-6 dB) in DSP code.
HALF_GAIN = 'streamin in;\nstreamout out;\nout = in*0.5;\n'

def poly_synth(caption, voice_text):
    """A polyphonic synth: the MIDI input makes voices (365), the voices poly streams (366:
    output 0 the frequency / half the sample rate, output 3 the gate), one DSP code voice
    plays each (inputs: frequency, gate), and the voices are summed (8) into the Mono output."""
    entries = [boundary(138, 2, 2, MIDI, 'Midi'), make_modules.component(365, 8, 2, 'voices', b''),
               make_modules.component(366, 14, 2, 'poly', b''),
               make_modules.code_component(154, 20, 2, 'Voice', voice_text, 2, 1),
               make_modules.component(8, 30, 2, 'sum', b''), boundary(139, 36, 2, MONO, 'Out')]
    links = [link(0, 0, 1, 0), link(1, 0, 2, 0), link(2, 0, 3, 0), link(2, 3, 3, 1),
             link(3, 1, 4, 0), link(4, 0, 5, 0)]
    return module(caption, entries, links)


def parameter_gain(caption, value):
    """A stereo gain the host can set: a preset manager (190) with one float item (189) whose
    name comes from a String edit (88, "Gain"); the item's value feeds the second input of the
    DSP code of each side (out = in*gain). The item holds `value` (a VST parameter runs 0..1)."""
    f32 = lambda *v: b''.join(struct.pack('<f', x) for x in v)
    manager = make_modules.component(190, 2, 20, 'presets', struct.pack('<i', 1) + cstr('Default')
                                     + struct.pack('<Bi', 0, 1))
    item = make_modules.component(189, 8, 20, 'Gain', struct.pack('<i', 1) + f32(value)
                                  + struct.pack('<B', 0) + f32(value, 0.0) + struct.pack('<B', 0))
    name = make_modules.component(88, 2, 26, 'name', struct.pack('<fBB', 10.0, 0, 0) + cstr('Gain'))
    text = 'streamin in;\nstreamin gain;\nstreamout out;\nout = in*gain;\n'
    sides = ['Left', 'Right']
    entries = [boundary(138, 2, 2 + 8 * i, MONO, n) for i, n in enumerate(sides)]
    entries += [make_modules.code_component(154, 8, 2 + 8 * i, 'Gain ' + n, text, 2, 1)
                for i, n in enumerate(sides)]
    entries += [boundary(139, 20, 2 + 8 * i, MONO, n) for i, n in enumerate(sides)]
    entries += [manager, item, name]
    links = [link(i, 0, 2 + i, 0) for i in range(2)] + [link(7, 0, 2 + i, 1) for i in range(2)]
    links += [link(2 + i, 1, 4 + i, 0) for i in range(2)] + [link(6, 0, 7, 0), link(8, 0, 7, 2)]
    return module(caption, entries, links)


# One voice of the synth: a sine at the voice's frequency (the phase in cycles advances by
# frequency / sample rate, half the frequency ratio), its level following the gate by a
# one-pole envelope of 0.002 per sample (about 11 ms), at a quarter of full scale.
SINE_VOICE = ('polyin freq;\npolyboolin gate;\npolyout out;\nfloat phase, env;\n'
              'phase = phase + freq*0.5;\nphase = phase - rndint(phase);\n'
              'env = env + ((gate & 1) - env)*0.002;\nout = sin1(phase)*env*0.25;\n')

def channel_filter(caption, channel):
    """A MIDI effect: the messages of one channel pass from the MIDI input to the MIDI output
    (367, the channel from an Int edit, 29), all others are dropped."""
    wanted = make_modules.component(29, 2, 8, 'channel', struct.pack('<fBBi', 10.0, 0, 0, channel))
    entries = [boundary(138, 2, 2, MIDI, 'Midi In'), make_modules.component(367, 8, 2, 'filter', b''),
               wanted, boundary(139, 14, 2, MIDI, 'Midi Out')]
    links = [link(0, 0, 1, 0), link(2, 0, 1, 1), link(1, 0, 3, 0)]
    return module(caption, entries, links)


FILES = {
    # two Mono inputs linked to two Mono outputs: a stereo plugin that passes audio through
    'passthrough.module': passthrough('Pass-through', MONO, ['Left', 'Right']),
    # a stereo one-pole low-pass filter written in DSP code
    'onepole_lowpass.module': stereo_code('One-pole low-pass', 'Low-pass', ONE_POLE),
    # a stereo gain of -6 dB written in DSP code
    'dsp_gain.module': stereo_code('DSP gain', 'Gain', HALF_GAIN),
    # a stereo gain with a host parameter "Gain", at 0.25 (-12 dB)
    'parameter_gain.module': parameter_gain('Parameter gain', 0.25),
    # a polyphonic sine synth with an envelope, played by MIDI
    'poly_synth.module': poly_synth('Poly synth', SINE_VOICE),
    # a MIDI effect that passes the messages of channel 1 only
    'channel_filter.module': channel_filter('Channel filter', 1),
}

if __name__ == '__main__':
    for name, data in FILES.items():
        with open(os.path.join(HERE, name), 'wb') as f:
            f.write(data)
