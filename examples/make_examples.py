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

FILES = {
    # two Mono inputs linked to two Mono outputs: a stereo plugin that passes audio through
    'passthrough.module': passthrough('Pass-through', MONO, ['Left', 'Right']),
    # a stereo one-pole low-pass filter written in DSP code
    'onepole_lowpass.module': stereo_code('One-pole low-pass', 'Low-pass', ONE_POLE),
    # a stereo gain of -6 dB written in DSP code
    'dsp_gain.module': stereo_code('DSP gain', 'Gain', HALF_GAIN),
}

if __name__ == '__main__':
    for name, data in FILES.items():
        with open(os.path.join(HERE, name), 'wb') as f:
            f.write(data)
