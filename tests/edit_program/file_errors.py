#!/usr/bin/python3
"""File errors through the real `kestrune edit`: one case per run (the first argument).

A file that cannot be loaded (missing, cut short, of a newer format version, a folder) is
given on the command line and then opened again with Ctrl+O from a document that has unsaved
changes: each time a message box names the file and says why, the editor keeps running with
its window answering, and the changed document stays open, changed, and saves.

A save that cannot succeed (even for root: the file's folder replaced by a regular file, or
the file replaced by a folder) says so in a message naming the file; the document stays
changed, nothing is left behind, and Save As from the File menu writes it to a path that
works.

Use: file_errors.py CASE
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_driver import Editor, check, fail, wait_until, xdotool  # noqa: E402

EXAMPLE = os.path.join(os.environ.get('KESTRUNE_SOURCE_ROOT', '.'), 'examples',
                       'dsp_gain.module')
# A point of the schematic (right of the toolbox, below the menu bar) where a shortcut key
# places its component.
SCHEMATIC_POINT = (800, 300)


def example_bytes():
    data = open(EXAMPLE, 'rb').read()
    # The example is written plain: its first word is the format version the editor writes.
    check(data[:2] == (156).to_bytes(2, 'little'), 'the example is a plain module file')
    return data


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)
    return path


# ---- the files that cannot be loaded: (make(folder) -> path, words the reason holds) ----
def missing(folder):
    return os.path.join(folder, 'absent.module')


def as_folder(folder):
    path = os.path.join(folder, 'a-folder.module')
    os.mkdir(path)
    return path


def cut(keep):
    def make(folder):
        data = example_bytes()
        n = keep(len(data))
        return write(os.path.join(folder, 'cut-%d.module' % n), data[:n])
    return make


def newer(folder):
    data = bytearray(example_bytes())
    data[0:2] = (157).to_bytes(2, 'little')
    return write(os.path.join(folder, 'newer.module'), bytes(data))


LOAD_CASES = {
    'missing': (missing, ['No such file or directory']),
    'folder': (as_folder, ['Is a directory']),
    'empty': (cut(lambda n: 0), ['ends early']),
    'cut_in_version': (cut(lambda n: 1), ['ends early']),
    'cut_after_version': (cut(lambda n: 2), ['ends early']),
    'cut_in_half': (cut(lambda n: n // 2), ['ends early']),
    'cut_last_byte': (cut(lambda n: n - 1), ['ends early']),
    'newer_version': (newer, ['newer version', '157', '156']),
}


def windows():
    return xdotool('search', '--name', ' Kestrune$').split()


def window_titled(editor, title):
    """Makes the window titled `title` the one the editor's helpers drive."""
    for window in windows():
        if xdotool('getwindowname', window) == title:
            editor.window = int(window)
            return True
    return False


def place_component(editor):
    """Marks the document changed: a float edit box (shortcut F) under the mouse."""
    editor.move(*SCHEMATIC_POINT)
    editor.key('f')


def check_message(editor, count, path, reasons, what):
    texts = wait_until(lambda: len(editor.messages()) >= count and editor.messages(), 10,
                       'the message ' + what)
    check(len(texts) == count, 'one message %s (%r)' % (what, texts))
    text = texts[-1]
    check(path in text, 'the message %s names the file (%r)' % (what, text))
    for reason in reasons:
        check(reason in text, 'the message %s says %r (%r)' % (what, reason, text))
    check(editor.running(), 'the editor is still running after the message ' + what)


def quit_and_reopen(editor, saved):
    """Ctrl+Q ends the editor without a question (its document is saved), and the file it
    saved opens in a new run without a message."""
    asked = len(editor.messages())
    editor.key('ctrl+q')
    check(editor.wait_exit() == 0, 'Ctrl+Q ends the editor with status 0')
    check(len(editor.messages()) == asked, 'a saved document quits without a question')
    with Editor(saved) as again:
        again.start()
        again.idle(0.5)
        check(again.messages() == [], 'the saved file loads (%r)' % again.messages())
        check(again.title() == os.path.basename(saved) + ' - Kestrune', 'the saved file is shown')


def load_case(folder, make, reasons):
    bad = make(folder)
    good = write(os.path.join(folder, 'good.module'), example_bytes())
    with Editor(bad) as e:
        e.start()
        check_message(e, 1, bad, reasons, 'at start')
        check(e.title() == 'Untitled - Kestrune', 'an empty document in its place (%r)' % e.title())

        # The window answers: Ctrl+O opens the good file in the empty document's place (keys
        # go to the window under the pointer: there is no window manager to give the focus).
        e.answer(good, 0)
        e.move(*SCHEMATIC_POINT)
        e.key('ctrl+o')
        # The file opens in a window of its own, and the empty document's window goes.
        wait_until(lambda: window_titled(e, 'good.module - Kestrune'), 10, 'the good file to open')
        wait_until(lambda: len(windows()) == 1, 10, 'the empty document to close')
        place_component(e)
        wait_until(lambda: e.title() == 'good.module* - Kestrune', 10, 'the change to show')

        # The bad file once more, from the changed document: a message, and the document
        # keeps its window, its change and its title.
        e.answer(bad, 0)
        e.key('ctrl+o')
        check_message(e, 2, bad, reasons, 'from Ctrl+O')
        e.idle(0.3)
        check(e.title() == 'good.module* - Kestrune',
              'the changed document is still shown, changed (%r)' % e.title())
        check(len(windows()) == 1, 'no second document window (%r)' % windows())

        e.key('ctrl+s')
        wait_until(lambda: e.title() == 'good.module - Kestrune', 10, 'the save')
        saved = open(good, 'rb').read()
        check(saved != example_bytes(), 'the save wrote the change')
        check(len(e.messages()) == 2, 'the save asked nothing (%r)' % e.messages())
        quit_and_reopen(e, good)


# ---- saves that cannot succeed, whoever runs them ----
def parent_becomes_file(doc):
    """The file's folder moved aside and a regular file put at its name: writing below a
    regular file fails with ENOTDIR even for root. Answers where the old file went."""
    folder = os.path.dirname(doc)
    os.rename(folder, folder + '-aside')
    write(folder, b'not a folder')
    return os.path.join(folder + '-aside', os.path.basename(doc)), 'Not a directory'


def file_becomes_folder(doc):
    """The file moved aside and an empty folder put at its name: renaming a file over a
    folder fails with EISDIR even for root."""
    os.rename(doc, doc + '-aside')
    os.mkdir(doc)
    return doc + '-aside', 'folder'


SAVE_CASES = {
    'save_below_a_file': parent_becomes_file,
    'save_over_a_folder': file_becomes_folder,
}


def save_case(folder, block):
    sub = os.path.join(folder, 'docs')
    os.mkdir(sub)
    doc = write(os.path.join(sub, 'doc.module'), example_bytes())
    other = os.path.join(folder, 'elsewhere.module')
    with Editor(doc) as e:
        e.start()
        check(e.title() == 'doc.module - Kestrune', 'the file is open (%r)' % e.title())
        place_component(e)
        wait_until(lambda: e.title() == 'doc.module* - Kestrune', 10, 'the change to show')

        old, reason = block(doc)
        before = {p: sorted(os.listdir(p)) for p in (folder, os.path.dirname(old))}
        e.key('ctrl+s')
        check_message(e, 1, doc, ['Cannot save', reason], 'of the failed save')
        e.idle(0.3)
        check(e.title() == 'doc.module* - Kestrune', 'the document is still changed (%r)'
              % e.title())
        check(open(old, 'rb').read() == example_bytes(), "the old file's bytes are unchanged")
        after = {p: sorted(os.listdir(p)) for p in before}
        check(after == before, 'the failed save left nothing behind (%r -> %r)' % (before, after))
        if os.path.isdir(doc):
            check(os.listdir(doc) == [], 'the folder in the way is untouched')

        # Save As (File menu, fourth entry) to a path that works.
        e.answer(other, 0)
        e.click(15, 11)
        e.key('Down', 'Down', 'Down', 'Down', 'Return')
        wait_until(lambda: e.title() == 'elsewhere.module - Kestrune', 10, 'the Save As')
        asked = [a for a in e.dialogs()[-1] if a.startswith('--title=')]
        check(asked == ['--title=Save Module As'], 'the File menu asked where to save (%r)' % asked)
        saved = open(other, 'rb').read()
        check(saved[:2] == (156).to_bytes(2, 'little') or saved[:2] == b'PK',
              'Save As wrote a module file')
        check(saved != example_bytes(), 'the change was saved')
        quit_and_reopen(e, other)


def main(argv):
    if len(argv) != 2 or argv[1] not in list(LOAD_CASES) + list(SAVE_CASES):
        fail('use: file_errors.py CASE, one of ' + ', '.join(list(LOAD_CASES) + list(SAVE_CASES)))
    folder = tempfile.mkdtemp(prefix='kestrune-file-errors-')
    try:
        if argv[1] in LOAD_CASES:
            load_case(folder, *LOAD_CASES[argv[1]])
        else:
            save_case(folder, SAVE_CASES[argv[1]])
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
