#!/usr/bin/python3
"""The editor's live sound: `kestrune edit MODULE` whose multichannel output plays on the JACK
server $JACK_DEFAULT_SERVER (the test's own). The module holds two sines, FIRST_HZ linked to
the output's first channel and SECOND_HZ linked nowhere. jack_rec records the editor's two
output ports; numpy's FFT (tests/plugin_host/tone_levels.py) reads the level of each tone.
Then a drag with the mouse from the second sine's output connector (FROM_X, FROM_Y) onto the
output's second channel (TO_X, TO_Y) makes that channel play it; Undo silences it again, and
the first channel plays its sine throughout.

Use: live_sound.py MODULE FOLDER RATE FIRST_HZ SECOND_HZ FROM_X FROM_Y TO_X TO_Y
"""
import os
import subprocess
import sys
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_driver import SOURCE, Editor, check, fail, wait_until  # noqa: E402

import numpy  # noqa: E402

PORTS = ('Kestrune:out_1', 'Kestrune:out_2')
# A sine at full scale reads 1; silence well under a thousandth.
FULL, SILENT = 1.0, 0.001


def ports():
    r = subprocess.run(['jack_lsp'], capture_output=True, text=True)
    return r.stdout.split()


def record(folder, name, port, seconds=1):
    """`seconds` of one of the editor's outputs as float samples (jack_rec's 16-bit file)."""
    path = os.path.join(folder, name + '.wav')
    r = subprocess.run(['jack_rec', '-f', path, '-d', str(seconds), port],
                       capture_output=True, text=True, timeout=30)
    if r.returncode != 0 or not os.path.exists(path):
        fail('jack_rec did not record %s: %s %s' % (port, r.stdout, r.stderr))
    with wave.open(path) as w:
        check(w.getsampwidth() == 2 and w.getnchannels() == 1, 'a 16-bit mono recording')
        data = numpy.frombuffer(w.readframes(w.getnframes()), dtype='<i2')
    raw = os.path.join(folder, name + '.raw')
    (data.astype(numpy.float32) / 32768.0).tofile(raw)
    return raw


def levels(raw, rate, tones):
    script = os.path.join(SOURCE, 'tests', 'plugin_host', 'tone_levels.py')
    r = subprocess.run(['/usr/bin/python3', script, raw, str(rate)] + [str(t) for t in tones],
                       capture_output=True, text=True)
    values = [float(v) for v in r.stdout.split()]
    if r.returncode != 0 or len(values) != len(tones):
        fail('tone_levels.py: %s %s' % (r.stdout, r.stderr))
    return values


def settled(folder, name, port, rate, tones, expect, tries=10):
    """The levels of a recording of `port` once they read as `expect` says (a stretch that
    holds a change reads between), at most `tries` recordings; the last one's levels
    otherwise."""
    for i in range(tries):
        got = levels(record(folder, '%s-%d' % (name, i), port, 1), rate, tones)
        if expect(got):
            break
    print('levels %s: %r' % (name, got))
    return got


def main(argv):
    module, folder, rate = argv[1], argv[2], int(argv[3])
    first, second = float(argv[4]), float(argv[5])
    from_x, from_y, to_x, to_y = (int(v) for v in argv[6:10])
    tones = [first, second]
    title = os.path.basename(module) + ' - Kestrune'
    with Editor(module) as e:
        e.start()
        check(e.title() == title, 'the module is open (%r)' % e.title())
        check(e.messages() == [], 'no message (%r)' % e.messages())
        # A click into the schematic gives the document the focus, and with it the devices.
        e.click(from_x, from_y + 200)
        wait_until(lambda: all(p in ports() for p in PORTS), 20, "the editor's JACK outputs")
        check(e.title() == title, 'the click changed nothing (%r)' % e.title())

        def plays_first(name):
            got = settled(folder, name + '-1', PORTS[0], rate, tones,
                          lambda l: l[0] > 0.9 * FULL)
            check(abs(got[0] - FULL) < 0.01 and got[1] < SILENT,
                  'the first channel plays the first sine alone (%s: %r)' % (name, got))

        plays_first('before')
        silent = settled(folder, 'before-2', PORTS[1], rate, tones,
                         lambda l: max(l) < SILENT)
        check(max(silent) < SILENT, 'the second channel is silent (%r)' % silent)

        e.drag(from_x, from_y, to_x, to_y)
        wait_until(lambda: e.title() == os.path.basename(module) + '* - Kestrune', 10,
                   'the new link to mark the document changed')
        after = settled(folder, 'after-2', PORTS[1], rate, tones, lambda l: l[1] > 0.9 * FULL)
        check(abs(after[1] - FULL) < 0.01 and after[0] < SILENT,
              'the second channel plays the second sine alone once linked (%r)' % after)
        plays_first('after')

        # Undo takes the new link away again.
        e.key('ctrl+z')
        wait_until(lambda: e.title() == title, 10, 'Undo to take the mark away again')
        undone = settled(folder, 'undone-2', PORTS[1], rate, tones, lambda l: max(l) < SILENT)
        check(max(undone) < SILENT, 'after Undo the second channel is silent again (%r)' % undone)
        plays_first('undone')
        e.key('ctrl+q')
        code = e.wait_exit()
        check(code == 0, 'the editor ends with status 0 (%r)' % code)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
