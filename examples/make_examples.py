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

class Parts:
    """The entries and links of one module's contents, built in order: add() answers the new
    entry's index for the links."""

    def __init__(self):
        self.entries, self.links = [], []

    def add(self, entry):
        self.entries.append(entry)
        return len(self.entries) - 1

    def link(self, src, out, dst, inp):
        self.links.append(link(src, out, dst, inp))

    def value(self, type_id, x, y, payload):
        return self.add(make_modules.component(type_id, x, y, '', struct.pack('<fBB', 10.0, 0, 0)
                                               + payload))

    def text(self, x, y, text):
        """A String edit (88): areas, colours and pens are read from its text."""
        return self.value(88, x, y, cstr(text))

    def number(self, x, y, number):
        """A Float edit (11)."""
        return self.value(11, x, y, struct.pack('<f', number))


def gui(x, y, panel_x, panel_y, width, height):
    """A front-panel module GUI (1191) whose panel is width x height at (panel_x, panel_y) of
    the panel above; all four edges attached, so the module's box (4 and 2 units larger) makes
    the body."""
    payload = struct.pack('<ffffBBB', panel_x, panel_y, width + 4.0, height + 2.0, 0, 0x0F, 1)
    return make_modules.component(1191, x, y, 'panel', payload)


FLOAT_TYPES = struct.pack('<iiiiiii', 2, 2, 2, 1, 2, 0, 0)  # two Float inputs, a Float output
KNOB_W, KNOB_H = 10, 12


def knob(caption, x, y, panel_x, panel_y, position, low=0.0, high=1.0):
    """A knob module: its front panel (KNOB_W x KNOB_H at (panel_x, panel_y) of the panel
    above) shows the caption, a dial whose arc sweeps 270 degrees as the knob turns, and the
    value. Dragging the dial up turns it (a grid unit of travel is 0.02 of the way). Inputs:
    0 the panel above (View), 1 sets the knob's position (0 to 1); output 0 the value, low +
    position * (high - low). `position` is where the knob stands when loaded."""
    p = Parts()
    view = p.add(make_modules.boundary(138, 0, 2, 7, 1, 'View', 'View'))
    setter = p.add(make_modules.boundary(138, 0, 40, 2, 1, 'Set', 'Set'))
    panel = p.add(gui(6, 2, panel_x, panel_y, KNOB_W, KNOB_H))
    p.link(view, 0, panel, 0)
    # A dark face first (the panel's links draw in the order they were made).
    face = p.add(make_modules.component(218, 60, 2, 'face', b''))
    p.link(panel, 0, face, 0)
    p.link(p.text(46, 2, '0,0,%d,%d' % (KNOB_W, KNOB_H)), 0, face, 1)
    p.link(p.text(46, 6, '(255:40:44:52)'), 0, face, 2)
    dial = '1,2,8,8'
    mouse = p.add(make_modules.component(65, 10, 2, 'mouse', b''))
    p.link(panel, 0, mouse, 0)
    p.link(p.text(4, 6, dial), 0, mouse, 1)
    p.link(p.text(4, 10, caption), 0, mouse, 2)
    # Mouse Drag Acu Y: the position, its limits and the scale (negative: up turns it up).
    drag = p.add(make_modules.component(108, 18, 2, 'drag', struct.pack('<f', position)))
    p.link(mouse, 0, drag, 0)
    for inp, number in ((1, 0.0), (2, 1.0), (3, -0.02)):
        p.link(p.number(12, 6 + 4 * inp, number), 0, drag, inp)
    p.link(setter, 0, drag, 4)
    # The value: low + position * (high - low), out of the module and into the display.
    scaled = p.add(make_modules.component(1044, 26, 10, 'scale', FLOAT_TYPES))
    p.link(drag, 0, scaled, 0)
    p.link(p.number(20, 14, high - low), 0, scaled, 1)
    value = p.add(make_modules.component(1042, 32, 10, 'offset', FLOAT_TYPES))
    p.link(scaled, 0, value, 0)
    p.link(p.number(26, 14, low), 0, value, 1)
    out = p.add(make_modules.boundary(139, 60, 10, 2, 1, 'Value', 'Value'))
    p.link(value, 0, out, 0)
    # The drawing: the dial, its arc (from 135 degrees, 270 * position), caption and value.
    body = p.add(make_modules.component(220, 40, 2, 'dial', b''))
    p.link(panel, 0, body, 0)
    p.link(p.text(34, 2, dial), 0, body, 1)
    p.link(p.text(34, 6, '(255:70:70:80)'), 0, body, 2)
    arc = p.add(make_modules.component(109, 40, 20, 'arc', b''))
    sweep = p.add(make_modules.component(1044, 32, 24, 'sweep', FLOAT_TYPES))
    p.link(drag, 0, sweep, 0)
    p.link(p.number(26, 28, 270.0), 0, sweep, 1)
    p.link(panel, 0, arc, 0)
    p.link(p.text(34, 20, '2,3,6,6'), 0, arc, 1)
    p.link(p.text(34, 24, '(255:240:170:40),0.7'), 0, arc, 2)
    p.link(p.number(26, 32, 135.0), 0, arc, 3)
    p.link(sweep, 0, arc, 4)
    for row, area, shown in ((40, '0,0,10,2', None), (46, '0,10,10,2', value)):
        label = p.add(make_modules.component(96, 40, row, 'text', b''))
        p.link(panel, 0, label, 0)
        p.link(p.text(34, row, area), 0, label, 1)
        p.link(p.text(34, row + 2, '(255:230:230:230)'), 0, label, 2)
        if shown is None:
            p.link(p.text(34, row + 4, caption), 0, label, 3)
        else:
            p.link(shown, 0, label, 3)
    # A turn redraws the panel.
    redraw = p.add(make_modules.component(132, 40, 54, 'redraw', b''))
    p.link(panel, 0, redraw, 0)
    p.link(drag, 0, redraw, 1)
    return make_modules.module(caption, x, y, make_modules.contents(p.entries, p.links),
                               KNOB_W + 4, KNOB_H + 2, gui_mode=254)


def panel_module(caption, parts, knobs, width, height, x, y):
    """A module file whose front panel (width x height, dark grey) shows its knob modules
    (entries of `parts`, each fed the panel on its input 0); the panel's parts lie from (x, y)
    of the schematic."""
    panel = parts.add(gui(x, y, 0, 0, width, height))
    # The background first: the panel's links draw in the order they were made.
    back = parts.add(make_modules.component(218, x + 18, y + 6, 'background', b''))
    parts.link(panel, 0, back, 0)
    parts.link(parts.text(x, y + 6, '0,0,%d,%d' % (width, height)), 0, back, 1)
    parts.link(parts.text(x, y + 11, '(255:40:44:52)'), 0, back, 2)
    for k in knobs:
        parts.link(panel, 0, k, 0)
    return struct.pack('<h', VERSION) + make_modules.module(
        caption, 10, 10, make_modules.contents(parts.entries, parts.links), width + 4,
        height + 2, gui_mode=254)


def audio_device(type_id, x, y, channels):
    """The multichannel (JACK) input (158) or output (160) on the first driver, with two
    channel connectors kept for their links until the driver opens."""
    return make_modules.component(type_id, x, y, '', struct.pack('<ffii', 12.0, 6.0, 0, channels))


def parameter_gain(caption, value):
    """A stereo gain the host can set: a preset manager (190) with one float item (189) whose
    name comes from a String edit (88, "Gain"); the item's value feeds the second input of the
    DSP code of each side (out = in*gain). The item holds `value` (a VST parameter runs 0..1).
    A knob on the front panel turns the item, and the item the knob (the host's changes turn
    it); it shows the value. Stand-alone, the sound comes from the multichannel input and goes
    to the multichannel output (JACK's capture and playback ports)."""
    f32 = lambda *v: b''.join(struct.pack('<f', x) for x in v)
    p = Parts()
    text = 'streamin in;\nstreamin gain;\nstreamout out;\nout = in*gain;\n'
    sides = ['Left', 'Right']
    ins = [p.add(boundary(138, 2, 2 + 8 * i, MONO, n)) for i, n in enumerate(sides)]
    codes = [p.add(make_modules.code_component(154, 10, 2 + 8 * i, 'Gain ' + n, text, 2, 1))
             for i, n in enumerate(sides)]
    outs = [p.add(boundary(139, 22, 2 + 8 * i, MONO, n)) for i, n in enumerate(sides)]
    manager = p.add(make_modules.component(190, 2, 22, 'presets', struct.pack('<i', 1)
                                           + cstr('Default') + struct.pack('<Bi', 0, 1)))
    item = p.add(make_modules.component(189, 14, 22, 'Gain', struct.pack('<i', 1) + f32(value)
                                        + struct.pack('<B', 0) + f32(value, 0.0)
                                        + struct.pack('<B', 0)))
    name = p.text(14, 46, 'Gain')
    p.link(manager, 0, item, 0)
    p.link(name, 0, item, 2)
    for i in range(2):
        p.link(ins[i], 0, codes[i], 0)
        p.link(item, 0, codes[i], 1)
        p.link(codes[i], 1, outs[i], 0)
    dial = p.add(knob('Gain', 34, 2, 1, 1, value))
    p.link(item, 0, dial, 1)
    p.link(dial, 0, item, 1)
    capture = p.add(audio_device(158, 2, 50, 2))
    playback = p.add(audio_device(160, 34, 22, 2))
    for i in range(2):
        p.link(capture, i, codes[i], 0)
        p.link(codes[i], 1, playback, i)
    return panel_module(caption, p, [dial], KNOB_W + 2, KNOB_H + 2, 34, 36)


# One voice of the synth: a sine at the voice's frequency (the phase in cycles advances by
# frequency / sample rate, half the frequency ratio), its level following the gate by a
# one-pole envelope of 0.002 per sample (about 11 ms), through a one-pole low-pass at the
# cut-off (in Hz at 44.1 kHz: y += (1 - exp(-2 pi fc / 44100)) (x - y)), at 0.12 of full
# scale times the level, so that eight voices stay below 0.96.
SINE_VOICE = ('polyin freq;\npolyboolin gate;\nstreamin cutoff;\nstreamin level;\npolyout out;\n'
              'float phase, env, y;\n'
              'phase = phase + freq*0.5;\nphase = phase - rndint(phase);\n'
              'env = env + ((gate & 1) - env)*0.002;\n'
              'y = y + (1 - exp(cutoff*-0.00014247585))*(sin1(phase)*env - y);\n'
              'out = y*level*0.12;\n')
CUTOFF_LOW, CUTOFF_HIGH = 100.0, 4100.0


def poly_synth(caption, voice_text, cutoff=0.225, level=1.0):
    """A polyphonic synth: the MIDI input makes voices (365), the voices poly streams (366:
    output 0 the frequency / half the sample rate, output 3 the gate), one DSP code voice
    plays each (inputs: frequency, gate, cut-off, level), and the voices are summed (8) into
    the Mono output. Two knobs on the front panel set the cut-off (100 to 4100 Hz; `cutoff`
    is the knob's position, 0.225 is 1000 Hz) and the level (0 to 1). Stand-alone, the
    computer keyboard plays it (a MIDI input selector on "PC Keyboard") and the sum goes to
    both channels of the multichannel output (JACK's playback ports)."""
    p = Parts()
    midi = p.add(boundary(138, 2, 2, MIDI, 'Midi'))
    voices = p.add(make_modules.component(365, 8, 2, 'voices', b''))
    poly = p.add(make_modules.component(366, 20, 2, 'poly', b''))
    voice = p.add(make_modules.code_component(154, 32, 2, 'Voice', voice_text, 4, 1))
    total = p.add(make_modules.component(8, 44, 2, 'sum', b''))
    out = p.add(boundary(139, 52, 2, MONO, 'Out'))
    for src, o, dst, i in ((midi, 0, voices, 0), (voices, 0, poly, 0), (poly, 0, voice, 0),
                           (poly, 3, voice, 1), (voice, 1, total, 0), (total, 0, out, 0)):
        p.link(src, o, dst, i)
    knobs = [p.add(knob('Cut-off', 2, 24, 1, 1, cutoff, CUTOFF_LOW, CUTOFF_HIGH)),
             p.add(knob('Level', 18, 24, 2 + KNOB_W, 1, level))]
    for i, k in enumerate(knobs):
        p.link(k, 0, voice, 2 + i)
    keyboard = p.add(make_modules.component(144, 2, 44, '', struct.pack('<ffii', 12.0, 6.0, 1, 0)))
    p.link(keyboard, 0, voices, 0)
    playback = p.add(audio_device(160, 44, 24, 2))
    for i in range(2):
        p.link(total, 0, playback, i)
    return panel_module(caption, p, knobs, 2 * KNOB_W + 3, KNOB_H + 2, 44, 36)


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
