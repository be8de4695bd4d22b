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


FILES = {
    # two Mono inputs linked to two Mono outputs: a stereo plugin that passes audio through
    'passthrough.module': passthrough('Pass-through', MONO, ['Left', 'Right']),
}

if __name__ == '__main__':
    for name, data in FILES.items():
        with open(os.path.join(HERE, name), 'wb') as f:
            f.write(data)
