#!/usr/bin/python3
"""What the editor keeps between runs in its settings store: the recent files (the File menu's
first recent entry opens the file that was opened last, in place of the empty document) and
the size the window had when it closed. Two runs of `kestrune edit` share one home folder.
The window's WM_CLASS, read by xprop, is "kestrune", which the desktop knows the program by."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_driver import Editor, SOURCE, check, geometry, wait_until, xdotool  # noqa: E402


def size(window):
    return geometry(window)[2:]


home = tempfile.mkdtemp(prefix='kestrune-settings-')
try:
    module = os.path.join(home, 'gain.module')
    shutil.copy(os.path.join(SOURCE, 'examples', 'dsp_gain.module'), module)
    with Editor(module, home=home) as e:
        e.start()
        check(e.title() == 'gain.module - Kestrune', 'the file opens in its own window')
        wm_class = subprocess.run(['xprop', '-id', str(e.window), 'WM_CLASS'],
                                  capture_output=True, text=True).stdout.strip()
        check(wm_class == 'WM_CLASS(STRING) = "kestrune", "kestrune"',
              'the window is known by the class kestrune (' + wm_class + ')')
        # No window manager here: the window is resized as one would, by a configure request.
        xdotool('windowsize', e.window, 1100, 700)
        wait_until(lambda: size(e.window) == (1100, 700), 10, 'the new size')
        e.idle(0.5)
        e.key('ctrl+q')
        check(e.wait_exit() == 0, 'Ctrl+Q ends an unchanged document at once')

    with Editor(home=home) as e:
        e.start()
        check(e.title() == 'Untitled - Kestrune', 'without a file the editor shows an empty module')
        check(size(e.window) == (1100, 700), 'the window opens at the size it closed at')
        empty = e.window
        e.click(25, 10)  # the File menu
        e.idle(0.5)
        # New, Open, Save, Save As, then the recent files, newest first.
        e.key('Down', 'Down', 'Down', 'Down', 'Down', 'Return')
        opened = wait_until(lambda: [w for w in xdotool('search', '--name', ' Kestrune$').split()
                                     if xdotool('getwindowname', w) == 'gain.module - Kestrune'],
                            20, 'the recent file')
        check(len(opened) == 1, 'the first recent entry opens the file used last')
        wait_until(lambda: empty not in [int(w) for w in
                                         xdotool('search', '--name', ' Kestrune$').split()],
                   10, 'the empty document to give its place')
        check(True, 'the empty, untouched document gave its place to the file')
        e.window = int(opened[0])
        e.key('ctrl+q')
        check(e.wait_exit() == 0, 'the editor ends')
finally:
    shutil.rmtree(home, ignore_errors=True)
