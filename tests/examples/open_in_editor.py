#!/usr/bin/python3
"""Opens each example that has a front panel in `kestrune edit` under the X server of $DISPLAY
(tests/edit_program/editor_driver.py starts it) and checks on a capture of the screen that its
knob modules show their panels: the dials' face (70, 70, 80) and the arcs (240, 170, 40) that
examples/make_examples.py gives them, in the areas a dial of 8 units and its arc take at the
editor's zoom of 8.

The settings of the editor's machine name no driver, and $JACK_DEFAULT_SERVER a server that
does not run: the multichannel output's driver does not open, and its message box is answered.

Usage: open_in_editor.py TMP
"""
import os
import sys

import numpy as np
from PIL import Image

sys.dont_write_bytecode = True
SOURCE = os.environ['KESTRUNE_SOURCE_ROOT']
sys.path.insert(0, os.path.join(SOURCE, 'tests', 'edit_program'))
from editor_driver import Editor, check  # noqa: E402

FACE, ARC = (70, 70, 80), (240, 170, 40)
DIAL_PIXELS = np.pi * 32 ** 2  # a dial of 8 units at 8 pixels a unit


def count(image, colour, tolerance):
    return int((np.abs(image - np.array(colour)).max(axis=2) <= tolerance).sum())


def main(tmp):
    for name, knobs in (('parameter_gain', 1), ('poly_synth', 2)):
        with Editor(os.path.join(SOURCE, 'examples', name + '.module')) as e:
            e.start()
            check(e.title().startswith(name + '.module'), name + ': the window is the file\'s: '
                  + e.title())
            e.idle(1.0)
            image = np.asarray(Image.open(e.screenshot(os.path.join(tmp, name + '.png')))
                               .convert('RGB'), dtype=np.int16)
            face = count(image, FACE, 0)
            # Each arc covers at most a quarter of its dial; it is 5.6 pixels wide, 28 or more
            # long (a quarter of the gain's sweep, 67.5 degrees at a radius of 24 pixels).
            check(0.7 * knobs * DIAL_PIXELS < face < 1.05 * knobs * DIAL_PIXELS,
                  '%s: %d dial faces show (%d pixels)' % (name, knobs, face))
            arc = count(image, ARC, 16)
            check(arc > 50 * knobs, '%s: the arcs show (%d pixels)' % (name, arc))


if __name__ == '__main__':
    main(sys.argv[1])
