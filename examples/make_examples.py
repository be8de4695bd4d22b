#!/usr/bin/python3
"""Writes the bundled example module files, byte by byte from the record layout.

A module file holds one module's schematic stream: the format version (i16), then the
module's component record (type id 1). Module record: type id, zoom, scroll x, scroll y (f32),
caption, x, y (i16), contents, width, height (i32), flags u8, GUI mode u8, two pair bytes,
view flags u8, relink byte u8. Contents: count u8, component records, link count i16, link
records. Module input (138) and output (139) records: type id, x, y, caption, then connector
type i32, flags u8, label.

Run it again after changing it; the files it writes are committed.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
VERSION = 156
MONO, STREAM, MIDI = 6, 39, 4


def cstr(text):
    data = text.encode('cp1252')
    assert len(data) < 255
    return struct.pack('<B', len(data)) + data


def component(type_id, x, y, caption, payload):
    return struct.pack('<hhh', type_id, x, y) + cstr(caption) + payload


def boundary(type_id, x, y, conn_type, label):
    return component(type_id, x, y, label, struct.pack('<iB', conn_type, 1) + cstr(label))


def link(src, out, dst, inp):
    return struct.pack('<BhBhBBB', 0, src, out, dst, inp, 0, 0)


def module(caption, entries, links, width=8, height=6):
    body = struct.pack('<B', len(entries)) + b''.join(entries)
    body += struct.pack('<h', len(links)) + b''.join(links)
    data = struct.pack('<hfff', 1, 1.0, 0.0, 0.0) + cstr(caption) + struct.pack('<hh', 10, 10)
    data += body + struct.pack('<ii', width, height)
    data += struct.pack('<BBBBBB', 0, 0, 0, 0, 0, 0)
    return struct.pack('<h', VERSION) + data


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
