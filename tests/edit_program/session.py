#!/usr/bin/python3
"""A whole editing session of `kestrune edit`, driven with real X events: two components
placed with their shortcut letters and three from the toolbox's search field, DSP code typed
into the code component's editor (whose colouring the screenshot shows), a value typed into a
Float edit box, links drawn connector to connector, undo and redo, a save, a second run on the
saved file that saves the same bytes again, and a VST plugin exported through the Export
menu's dialog whose render matches a numpy model of what was drawn.

The saved files are read with tests/fixtures/modules/read_records.py (and a reader of the
code component's record of our own below); screenshots are compared with goldens/*.png
(KESTRUNE_WRITE_GOLDENS=1 writes them).
"""
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from editor_driver import Editor, SOURCE, TOOL, check, fail, wait_until, xdotool  # noqa: E402

sys.path.insert(0, os.path.join(SOURCE, 'tests', 'fixtures', 'modules'))
import read_records  # noqa: E402
sys.path.insert(0, os.path.join(SOURCE, 'tests', 'examples'))
from example_models import RATE, read_wav, write_wav  # noqa: E402

import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

GOLDENS = os.path.join(HERE, 'goldens')
WRITE_GOLDENS = os.environ.get('KESTRUNE_WRITE_GOLDENS') == '1'
EDITOR_X, EDITOR_Y, ZOOM = 320, 22, 8  # the schematic window's place in the client area
GAIN = 0.25
# Points of the plugin export dialog: its 32-bit and 64-bit target boxes, its OK button.
VST_DIALOG_TARGETS = ((26, 39), (216, 39))
VST_DIALOG_OK = (269, 376)
CODE = 'streamin in;\nstreamin gain;\nstreamout out;\nout = in*gain;\n'


# ---- the saved file, read without the code that wrote it ----

def code_payload(r):
    """The DSP code component (154): size, connector counts, text, line flags, then its
    compiled code when it has one: kind, the inputs' and outputs' types and names, then
    variables and sections this reader does not decode (read_module finds where they end)."""
    p = {'size': list(r.take('ff')), 'counts': list(r.take('BB')), 'text': r.cstr()}
    p['line_flags'] = [list(r.take('ii')) for _ in range(r.take('i'))]
    if r.take('B'):
        p['kind'] = r.take('B')
        lists = []
        for _ in range(2):
            lists.append([(r.take('B'), r.cstr()) for _ in range(r.take('B'))])
        p['code_inputs'], p['code_outputs'] = [n for _, n in lists[0]], [n for _, n in lists[1]]
        raise SkipCompiled(p)
    return p


class SkipCompiled(Exception):
    def __init__(self, payload):
        self.payload = payload


def module_bytes(path):
    data = open(path, 'rb').read()
    if data[:2] == b'PK':
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            data = z.read(z.namelist()[0])
    check_version = struct.unpack('<h', data[:2])[0]
    if check_version != 156:
        fail('%s: version %d' % (path, check_version))
    return data[2:]


def read_module(path):
    """The records of the saved module, with the code component's compiled part skipped: the
    rest of the stream (the later components, the links and the trailer) must read to the
    last byte from the offset found."""
    data = module_bytes(path)
    read_records.PAYLOADS[154] = code_payload
    try:
        return read_records.read_records(data)
    except SkipCompiled:
        pass
    # Read again up to the code component, then try each offset after its compiled part.
    for skip in range(1, len(data)):
        def payload(r, skip=skip):
            try:
                return code_payload(r)
            except SkipCompiled as s:
                r.pos += skip
                s.payload['compiled_bytes'] = skip
                return s.payload
        read_records.PAYLOADS[154] = payload
        try:
            records = read_records.read_records(data)
        except (read_records.RecordError, struct.error, UnicodeDecodeError, IndexError):
            continue
        if all(rec.get('type', 0) in (1, 11, 138, 139, 154) or k.split('/')[-1][0] == 'l'
               for k, rec in records.items()):
            return records
    fail('no reading of ' + path)


def components(records):
    return [records[k] for k in records if k.count('/') == 1 and k.split('/')[1][0] == 'c']


def placed(records):
    """The components by type, and the two outputs from left to right."""
    parts = {c['type']: c for c in components(records)}
    outs = sorted((c for c in components(records) if c['type'] == 139), key=lambda c: c['x'])
    return parts, outs


def links(records):
    return [records[k] for k in records if k.count('/') == 1 and k.split('/')[1][0] == 'l']


def schematic(records):
    """What the user drew: each component's type, place, caption and payload, and the links;
    not the view's zoom and scroll."""
    return ([(c['type'], c.get('x'), c.get('y'), c.get('caption'),
              json.dumps(c.get('payload'), sort_keys=True)) for c in components(records)],
            [(l['from'], l['to']) for l in links(records)])


# ---- pictures ----

def pixels(path):
    return np.asarray(Image.open(path).convert('RGB'), dtype=np.int16)


def compare_golden(editor, name, tmp):
    editor.idle(0.5)  # the window paints on its next tick
    shot = editor.screenshot(os.path.join(tmp, name + '.png'))
    image = pixels(shot)
    check(image.std(axis=(0, 1)).max() > 10, name + ': the window shows a picture, not one colour')
    golden = os.path.join(GOLDENS, name + '.png')
    if WRITE_GOLDENS or not os.path.exists(golden):
        if not WRITE_GOLDENS:
            fail('no golden ' + golden + ' (run with KESTRUNE_WRITE_GOLDENS=1)')
        shutil.copyfile(shot, golden)
        print('wrote ' + golden)
        return image
    want = pixels(golden)
    check(want.shape == image.shape, name + ': the window has the golden\'s size')
    mad = np.abs(want - image).mean(axis=(0, 1))
    check(mad.max() < 2.0, name + ': the window looks like the golden (mean difference %s)'
          % np.round(mad, 2).tolist())
    return image


# ---- gestures ----

def client(gx, gy):
    """The client point of a grid point of the schematic (zoom 8, not scrolled)."""
    return EDITOR_X + gx * ZOOM, EDITOR_Y + gy * ZOOM


def empty_click(e):
    e.click(1150, 600)


def save(e, path, ask=False):
    """Ctrl+S (answering the file dialog with `path` when it `ask`s), until the file is there
    and the title shows no unsaved changes (the file is replaced whole, so there is written)."""
    if ask:
        e.answer(path)
    e.key('ctrl+s')
    wait_until(lambda: '* - ' not in e.title() and not e.title().startswith('Untitled') and
               os.path.exists(path), 20, 'the save')


def main():
    tmp = tempfile.mkdtemp(prefix='kestrune-session-')
    try:
        run(tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def run(tmp):
    home = os.path.join(tmp, 'home')
    os.makedirs(home)
    path = os.path.join(tmp, 'gain.module')
    with Editor(home=home) as e:
        e.start()
        check(e.title() == 'Untitled - Kestrune', 'an empty document: ' + e.title())
        compare_golden(e, 'empty', tmp)

        # Two components by their letters under the mouse, on empty ground.
        empty_click(e)
        e.move(600, 100)
        e.key('c')
        empty_click(e)
        e.move(440, 420)
        e.key('f')
        empty_click(e)
        wait_until(lambda: e.title() == 'Untitled* - Kestrune', 10,
                   'placing to mark the document modified')
        # Three from the toolbox's search field: the first row, inserted with Return.
        for name in ('In', 'Out', 'Out'):
            e.click(160, 41)
            e.key(*['BackSpace'] * 8)
            e.type(name)
            e.idle(0.3)
            e.key('Return')
            e.idle(0.3)
            empty_click(e)

        # The code: the first press selects, the second opens the editor over the text area.
        e.click(680, 160)
        e.click(680, 160)
        e.idle(0.3)
        for line in CODE.splitlines():
            e.type(line)
            e.key('Return')
        e.idle(0.5)
        shot = pixels(e.screenshot(os.path.join(tmp, 'code.png')))
        area = shot[88:228, 606:768].reshape(-1, 3)
        # Text pixels by their strongest channel (or grey): the keywords' colour is not the
        # names' one. Anti-aliased edges are left out by asking for strong ink.
        inks = [p for p in area if p.min() < 150]
        kinds = {}
        for p in inks:
            kind = 'grey' if p.max() - p.min() < 40 else 'rgb'[int(np.argmax(p))] + \
                ('rgb'[int(np.argsort(p)[1])] if sorted(p)[1] > 150 else '')
            kinds[kind] = kinds.get(kind, 0) + 1
        strong = [k for k, n in kinds.items() if n >= 30]
        check(len(strong) >= 2, 'the code editor shows its text in more than one colour: %s'
              % kinds)
        empty_click(e)
        e.idle(0.5)

        save(e, path, ask=True)
        check(e.title() == 'gain.module - Kestrune', 'saved: ' + e.title())
        records = read_module(path)
        parts, outs = placed(records)
        check(sorted(c['type'] for c in components(records)) == [11, 138, 139, 139, 154],
              'the saved module holds code, float, an input and two outputs: %s'
              % [c['type'] for c in components(records)])
        code = parts[154]
        check(code['payload']['text'].replace('\r\n', '\n') == CODE, 'the code as typed: %r' % code['payload']['text'])
        check(code['payload'].get('code_inputs') == ['in', 'gain'] and
              code['payload'].get('code_outputs') == ['out'],
              'it compiled to inputs in, gain and output out: %s' % code['payload'])
        compare_golden(e, 'placed', tmp)

        # The Float edit box: a press, then the value and Return.
        fx, fy = client(parts[11]['x'] + 5, parts[11]['y'] + 1)
        e.click(fx, fy)
        e.click(fx, fy)
        e.key('ctrl+a')
        e.type(str(GAIN))
        e.key('Return')
        empty_click(e)
        save(e, path)
        records = read_module(path)
        parts, outs = placed(records)
        check(abs(parts[11]['payload']['value'] - GAIN) < 1e-7,
              'the edit box holds the typed value: %s' % parts[11]['payload'])

        # Links: input -> code input 0, float -> code input 1, code output 1 -> the first
        # output, input -> the second output.
        index = {c['type']: i for i, c in enumerate(components(records))}
        first, second = [components(records).index(c) for c in outs]
        cx, cy = parts[154]['x'], parts[154]['y']
        ix, iy = parts[138]['x'], parts[138]['y']
        gestures = [
            (client(ix + 6, iy + 1), client(cx, cy + 3)),
            (client(parts[11]['x'] + 12, parts[11]['y'] + 1), client(cx, cy + 5)),
            (client(cx + 22, cy + 3), client(outs[0]['x'], outs[0]['y'] + 1)),
            (client(ix + 6, iy + 1), client(outs[1]['x'], outs[1]['y'] + 1)),
        ]
        for k, ((x0, y0), (x1, y1)) in enumerate(gestures):
            e.drag(x0, y0, x1, y1)
            e.screenshot(os.path.join(tmp, 'link%d.png' % k))
            empty_click(e)
        save(e, path)
        records = read_module(path)
        drawn = sorted((l['from'], l['to']) for l in links(records))
        want = sorted([([index[138], 0], [index[154], 0]), ([index[11], 0], [index[154], 1]),
                       ([index[154], 1], [first, 0]), ([index[138], 0], [second, 0])])
        check(drawn == want, 'the links as drawn: %s' % drawn)
        saved = schematic(records)
        compare_golden(e, 'linked', tmp)

        # Undo takes the last link away and marks the document; redo brings it back.
        e.key('ctrl+z')
        wait_until(lambda: e.title() == 'gain.module* - Kestrune', 10, 'undo to mark the document')
        e.click(26, 11)
        e.idle(0.3)
        compare_golden(e, 'file_menu', tmp)
        e.key('Escape')
        e.key('ctrl+y')
        wait_until(lambda: e.title() == 'gain.module - Kestrune', 10,
                   'redo to return to the saved state')
        save(e, path)
        check(schematic(read_module(path)) == saved, 'the save after redo is the same schematic')
        e.key('ctrl+q')
        check(e.wait_exit() == 0, 'Ctrl+Q ends the editor')

    # A second run on the saved file saves the same bytes again.
    first = open(path, 'rb').read()
    with Editor(path, home=home) as e:
        e.start()
        check(e.title() == 'gain.module - Kestrune', 'reopened: ' + e.title())
        compare_golden(e, 'reopened', tmp)
        os.remove(path)
        save(e, path)
        check(os.path.exists(path), 'Ctrl+S writes the reopened file')
        check(schematic(read_module(path)) == saved, 'the second save is the same schematic')
        check(open(path, 'rb').read() == first, 'the second save writes the same bytes')

        # Export through the Export menu's dialog: the 64-bit target in place of the 32-bit
        # one (this build has no 32-bit template), then its OK button.
        before = set(walk(home))
        e.click(122, 11)
        e.idle(0.3)
        e.click(150, 32)
        dialog = wait_until(lambda: xdotool('search', '--name', '^Create VST Plugin$'), 10,
                            'the export dialog')
        for x, y in VST_DIALOG_TARGETS:
            xdotool('mousemove', '--window', dialog, x, y, 'click', 1)
            e.idle(0.2)
        compare_golden(e, 'export', tmp)
        xdotool('mousemove', '--window', dialog, *VST_DIALOG_OK, 'click', 1)
        plugin = wait_for_plugin(home, before)
        e.key('ctrl+q')
        check(e.wait_exit() == 0, 'Ctrl+Q ends the second run')
    check_render(plugin, tmp)


def walk(folder):
    for top, _, files in os.walk(folder):
        for f in files:
            yield os.path.join(top, f)


def wait_for_plugin(home, before):
    import time
    end = time.monotonic() + 60
    while time.monotonic() < end:
        found = [p for p in walk(home) if p.endswith('.so') and p not in before]
        if found:
            time.sleep(1.0)
            return found[0]
        time.sleep(0.2)
    fail('the export wrote no plugin under the home folder')


def check_render(plugin, tmp):
    t = np.arange(RATE // 2) / RATE
    left = (0.5 * np.sin(2 * np.pi * 440 * t)).astype(np.float32)
    right = (0.3 * np.sin(2 * np.pi * 1000 * t)).astype(np.float32)
    wav_in, wav_out = os.path.join(tmp, 'in.wav'), os.path.join(tmp, 'out.wav')
    write_wav(wav_in, [left, right])
    r = subprocess.run([TOOL, 'render', plugin, '--in', wav_in, '--out', wav_out],
                       capture_output=True, text=True)
    check(r.returncode == 0, 'the exported plugin renders: ' + r.stdout + r.stderr)
    out = read_wav(wav_out)
    check(len(out) == 2 and out.shape[1] >= len(left),
          'the render has the two outputs drawn: %s' % (out.shape,))
    # The first output is the code's: the input times the typed gain; the second the input.
    for k, expected in enumerate((left * np.float32(GAIN), left)):
        error = np.abs(out[k][:len(left)] - expected).max()
        check(error < 1e-6, 'output %d of the render is as drawn (max error %g)' % (k + 1, error))


if __name__ == '__main__':
    main()
