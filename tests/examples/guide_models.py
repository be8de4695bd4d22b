#!/usr/bin/python3
"""The examples of docs/DSP-LANGUAGE.md, built into modules and checked against numpy models,
for tests/examples.

The guide marks each example's fenced block: "```dsp example=NAME" (DSP code, type 154),
"```asm example=NAME" (assembler code, type 22); an example whose text must be refused is
followed by the message the export prints, in a block marked "```text message=NAME".

  guide_models.py build GUIDE DIR   writes DIR/NAME.module for each example, the test input
                                    DIR/in.wav and DIR/notes.mid, and DIR/cases.txt: one line
                                    "NAME KIND" per example, KIND effect (render with --in),
                                    synth (export with --synth, render with --midi) or error
                                    (the export must fail; its output goes to DIR/NAME.txt)
  guide_models.py module TEXT OUT   writes the module of the DSP text in the file TEXT, wired
                                    as the guide's examples are, to OUT
  guide_models.py check GUIDE DIR   checks DIR/NAME.wav (or DIR/NAME.txt) of each example
                                    against its model; one line per check, exit 1 when one
                                    fails or when an example and the models do not match up

How an example is wired: every "streamin"/"monoin" connector gets a Mono module input, in
order (the input WAV's channels in order); every "streamout"/"monoout" a Mono module output.
A "polyin"/"polyboolin" is linked to the voice stream of its name (freq, note, velocity,
gate, trigger: the outputs of Voices To Poly, fed by the MIDI input), each "polyout" through
its own poly-to-mono sum to a Mono output.
"""
import os
import re
import sys

import numpy as np

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'examples'))
import make_examples as me  # noqa: E402
import make_modules as mm  # noqa: E402
from example_models import RATE, read_wav, write_midi, write_wav  # noqa: E402

FRAMES = 4410  # 0.1 s of input: every effect example sees the same two channels
NOTES = (69, 76)  # A4 and E5, held from 0 s to NOTE_SECONDS
NOTE_SECONDS = 0.25
VOICE_OUTPUTS = {'freq': 0, 'note': 1, 'velocity': 2, 'gate': 3, 'trigger': 4}
F32 = np.float32

FENCE = re.compile(r'^```(dsp|asm|text) (example|message)=([\w-]+)\n(.*?)^```', re.M | re.S)
DECLARATION = re.compile(r'^\s*(\w+)\s+([^;]*);', re.M)
CONNECTORS = {d + kind + way for d in ('stream', 'mono', 'poly') for kind in ('', 'double', 'bool')
              for way in ('in', 'out')} | {'polyintin', 'polyintout', 'memin', 'floatarrayin'}


def read_guide(path):
    """{name: (language, text)} and {name: message} of the guide's marked blocks."""
    examples, messages = {}, {}
    for lang, kind, name, body in FENCE.findall(open(path, encoding='utf-8').read()):
        if kind == 'message':
            messages[name] = body.strip()
        else:
            assert name not in examples, 'two examples named ' + name
            examples[name] = (lang, body)
    return examples, messages


def connectors(text):
    """The declared connectors in order: (keyword, name)."""
    out = []
    for keyword, names in DECLARATION.findall(re.sub(r'//[^\n]*', '', text)):
        if keyword in CONNECTORS:
            out += [(keyword, n.strip()) for n in names.split(',')]
    return out


def build_module(name, lang, text):
    decl = connectors(text)
    ins = [n for k, n in decl if k.endswith('in')]
    outs = [n for k, n in decl if k.endswith('out')]
    poly = any(k.startswith('poly') for k, _ in decl)
    code = mm.code_component(154 if lang == 'dsp' else 22, 20, 2,
                             'DSP code' if lang == 'dsp' else 'Assembler code', text,
                             len(ins), len(outs))
    if not poly:
        entries = [me.boundary(138, 2, 2 + 3 * i, me.MONO, n) for i, n in enumerate(ins)]
        entries.append(code)
        entries += [me.boundary(139, 40, 2 + 3 * i, me.MONO, n) for i, n in enumerate(outs)]
        c = len(ins)
        links = [mm.link(i, 0, c, i) for i in range(len(ins))]
        links += [mm.link(c, 1 + k, c + 1 + k, 0) for k in range(len(outs))]
        return me.module(name, entries, links), 'effect'
    # 0 MIDI input, 1 voices, 2 voice streams, 3 the code, then per output a sum and a port
    entries = [me.boundary(138, 2, 2, me.MIDI, 'Midi'), mm.component(365, 8, 2, 'voices', b''),
               mm.component(366, 14, 2, 'poly', b''), code]
    links = [mm.link(0, 0, 1, 0), mm.link(1, 0, 2, 0)]
    links += [mm.link(2, VOICE_OUTPUTS[n], 3, i) for i, n in enumerate(ins)]
    for k, n in enumerate(outs):
        entries += [mm.component(8, 40, 2 + 4 * k, 'sum', b''),
                    me.boundary(139, 48, 2 + 4 * k, me.MONO, n)]
        links += [mm.link(3, 1 + k, 4 + 2 * k, 0), mm.link(4 + 2 * k, 0, 5 + 2 * k, 0)]
    return me.module(name, entries, links), 'synth'


def test_input():
    t = np.arange(FRAMES) / RATE
    noise = np.random.default_rng(63).uniform(-0.5, 0.5, FRAMES)
    return [noise, 0.3 * np.sin(2 * np.pi * 440 * t)]


# ---- the models: each gives the outputs of its example from the input channels x0, x1 ----

def fade_in(x0):
    level, step, out = F32(0), F32(0.001), np.empty_like(x0)
    for n, v in enumerate(x0):
        level = min(F32(level + step), F32(1))
        out[n] = v * level
    return [out]


def phase_steps(count, step):
    """The phase of "phase = phase + step; phase = phase - rndint(phase);" in float32, with
    rndint rounding halves to even as the processor does."""
    p, out = F32(0), np.empty(count, dtype=F32)
    for n in range(count):
        p = F32(p + step)
        p = F32(p - np.rint(p))
        out[n] = p
    return out


def sine_table(p):
    """sin1 of float32 phases: the table entry of the index truncated toward zero."""
    return np.sin(2 * np.pi * (np.trunc(p.astype(F32) * F32(65536)) % 65536) / 65536)


def functions(x0):
    wave = F32(0.5) * sine_table(phase_steps(len(x0), F32(0.01)))
    return [wave, np.sqrt(np.abs(x0)), np.floor(x0 * F32(4)).astype(F32) * F32(0.25)]


def delayed(x, samples):
    return np.concatenate([np.zeros(samples, dtype=F32), x[:-samples]])


def blocks(x0):
    held = x0[(np.arange(len(x0)) // 8) * 8]
    return [held, x0 * F32(2), delayed(x0, 1)]


MODELS = {
    'first-gain': lambda x0, x1: [x0 * F32(0.5)],
    'mid-side': lambda x0, x1: [(x0 + x1) * F32(0.5), (x0 - x1) * F32(0.5)],
    'fade-in': lambda x0, x1: fade_in(x0),
    'clipper': lambda x0, x1: [np.clip(x0, F32(-0.25), F32(0.25)), np.where(x0 > 0, x0, F32(0))],
    'functions': lambda x0, x1: functions(x0),
    'lanes': lambda x0, x1: [x0 * F32(0.5), x0 * F32(4)],
    'blocks': lambda x0, x1: blocks(x0),
    'delay-line': lambda x0, x1: [delayed(x0, 100)],
    'asm-gain': lambda x0, x1: [x0 * F32(0.5)],
}
# Where a model is not the code's arithmetic step for step: the sine table's entries are
# float32 values of the sine.
TOLERANCE = {'functions': 1e-6}


def check_synth(y, expect):
    """poly-sine: each voice 0.2 sin(2 pi f (n + 1) / fs) while its key is down (the phase takes
    its first step at the first sample), nothing once the keys are up; a block either side of
    the note-off is left out (the voices hear the gate in their block)."""
    length = int((NOTE_SECONDS + 1) * RATE)
    expect('1 channel, %d frames (the notes and 1 s of tail)' % y.shape[1], y.shape == (1, length))
    if y.shape != (1, length):
        return
    off = int(NOTE_SECONDS * RATE)
    n = np.arange(off - 512)
    model = sum(0.2 * np.sin(2 * np.pi * 440.0 * 2 ** ((k - 69) / 12) * (n + 1) / RATE)
                for k in NOTES)
    error = np.abs(y[0, :len(n)] - model).max()
    expect('two voices while the keys are down, max difference %.2g from the model' % error,
           error < 2e-3)
    expect('peak %.3f: two voices of 0.2 stay below 0.4' % np.abs(y).max(), np.abs(y).max() < 0.4)
    tail = np.abs(y[0, off + 512:]).max()
    expect('silent once the keys are up (peak %.2g)' % tail, tail < 1e-6)


def check(guide, folder):
    examples, messages = read_guide(guide)
    results = []

    def expect(what, ok):
        results.append(ok)
        print(('ok   ' if ok else 'FAIL ') + what)

    known = set(MODELS) | set(messages) | {'poly-sine'}
    expect('every example has a model (%s)' % ', '.join(sorted(set(examples) - known)),
           set(examples) <= known)
    expect('every model has its example (%s)' % ', '.join(sorted(known - set(examples))),
           known <= set(examples))
    x0, x1 = (c.astype(F32) for c in read_wav(os.path.join(folder, 'in.wav')))
    for name in sorted(examples):
        print('-- ' + name)
        if name in messages:
            said = open(os.path.join(folder, name + '.txt'), encoding='cp1252').read()
            expect('the export says: ' + messages[name], messages[name] in said)
            continue
        y = read_wav(os.path.join(folder, name + '.wav'))
        if name == 'poly-sine':
            check_synth(y, expect)
            continue
        if name not in MODELS:
            continue
        want = MODELS[name](x0, x1)
        expect('%d outputs of %d frames (model %d)' % (y.shape[0], y.shape[1], len(want)),
               y.shape == (len(want), FRAMES))
        if y.shape != (len(want), FRAMES):
            continue
        for k, w in enumerate(want):
            error = np.abs(y[k] - w).max()
            expect('output %d: max difference %.3g from the model' % (k + 1, error),
                   error <= TOLERANCE.get(name, 0))
    return all(results)


def build(guide, folder):
    examples, messages = read_guide(guide)
    write_wav(os.path.join(folder, 'in.wav'), test_input())
    write_midi(os.path.join(folder, 'notes.mid'), NOTES, NOTE_SECONDS)
    lines = []
    for name, (lang, text) in sorted(examples.items()):
        data, kind = build_module(name, lang, text)
        with open(os.path.join(folder, name + '.module'), 'wb') as f:
            f.write(data)
        lines.append('%s %s\n' % (name, 'error' if name in messages else kind))
    with open(os.path.join(folder, 'cases.txt'), 'w') as f:
        f.writelines(lines)


if __name__ == '__main__':
    if sys.argv[1] == 'build':
        build(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == 'module':
        with open(sys.argv[3], 'wb') as f:
            f.write(build_module('Long', 'dsp', open(sys.argv[2], encoding='cp1252').read())[0])
    else:
        sys.exit(0 if check(sys.argv[2], sys.argv[3]) else 1)
