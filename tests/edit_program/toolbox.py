#!/usr/bin/python3
"""A module added to the toolbox outlives the program: a Float edit box placed by its letter,
made into a module and added to the toolbox with the buttons under the selection; the user's
modules folder then holds its file, and a second run on the same home folder finds the row
with the toolbox's search field and places the module with Return."""
import glob
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_driver import SOURCE, Editor, check, wait_until  # noqa: E402
from session import module_bytes  # noqa: E402

sys.path.insert(0, os.path.join(SOURCE, 'tests', 'fixtures', 'modules'))
import read_records  # noqa: E402

# The Float edit box lands at a fixed place of the empty document (the letter pressed with
# the pointer at PLACE); the buttons under a selection of it, then under the module made of
# it, are at these points of the window.
PLACE = (600, 300)
AROUND = ((560, 270), (740, 348))  # a rubber band around the edit box
MAKE_MODULE = (636, 334)  # the selection's third button, "Make Module"
MODULE = (632, 306)
ADD_TO_TOOLBOX = (677, 327)  # the module's fifth button, "Add to Toolbox"
EMPTY = (1150, 600)

home = tempfile.mkdtemp(prefix='kestrune-toolbox-')
try:
    user_modules = os.path.join(home, '.local', 'share', 'Kestrune', 'Modules', 'User')
    with Editor(home=home) as e:
        e.start()
        e.click(*EMPTY)
        e.move(*PLACE)
        e.key('f')
        wait_until(lambda: e.title() == 'Untitled* - Kestrune', 10, 'the edit box to be placed')
        e.drag(*AROUND[0], *AROUND[1])
        e.move(*MAKE_MODULE)
        e.idle(0.3)
        e.click(*MAKE_MODULE)
        e.click(*MODULE)
        e.move(*ADD_TO_TOOLBOX)
        e.idle(0.3)
        e.click(*ADD_TO_TOOLBOX)
        saved = wait_until(lambda: glob.glob(os.path.join(user_modules, '*.hom')), 10,
                           "the module's file in the user's modules folder")
        check([os.path.basename(p) for p in saved] == ['New Module.hom'],
              'one file, named after the module: %r' % saved)
        check(os.path.getsize(saved[0]) > 0, 'the file holds the module')
        e.answer('No', 1)  # "Save the changes to Untitled?"
        e.key('ctrl+q')
        check(e.wait_exit() == 0, 'the editor ends')

    with Editor(home=home) as e:
        e.start()
        e.click(160, 41)  # the search field
        e.type('New Module')
        e.idle(0.5)
        e.key('Return')
        wait_until(lambda: e.title() == 'Untitled* - Kestrune', 10,
                   'the row found after the restart to place its module')
        path = os.path.join(home, 'placed.module')
        e.answer(path)
        e.key('ctrl+s')  # from the search field, which still has the keyboard
        wait_until(lambda: os.path.exists(path), 10, 'the save')
        e.key('ctrl+q')
        check(e.wait_exit() == 0, 'the second run ends')
    records = read_records.read_records(module_bytes(path))
    types = sorted((key.count('/'), r.get('type')) for key, r in records.items() if 'type' in r)
    check(types == [(0, 1), (1, 1), (2, 11)],
          'the document holds the module, and the module the edit box: %r' % types)
finally:
    shutil.rmtree(home, ignore_errors=True)
