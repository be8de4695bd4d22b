"""What the editor program's drivers share: `kestrune edit` started under the X server of
$DISPLAY with a home folder of the test's own (settings, toolbox and recent files stay there),
a zenity of the test's own first on PATH (it records every dialog the editor asks for and
answers from a queue the driver fills), and xdotool for the pointer and the keys.

The tool's path comes from $KESTRUNE_TOOL, the source tree from $KESTRUNE_SOURCE_ROOT.
"""
import ctypes
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

TOOL = os.environ.get('KESTRUNE_TOOL', 'kestrune')
SOURCE = os.environ.get('KESTRUNE_SOURCE_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))

# The fake zenity: one JSON line per call (its arguments) in calls.jsonl; the answer is the
# first line of answers.jsonl ({"out": text, "code": n}), which it takes off the queue; with
# none queued a message box answers its OK button (code 0) and a file dialog is cancelled (1).
FAKE_ZENITY = r'''#!/usr/bin/python3
import json, os, sys
d = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(d, 'calls.jsonl'), 'a') as f:
    f.write(json.dumps(sys.argv[1:]) + '\n')
answers = os.path.join(d, 'answers.jsonl')
queue = open(answers).read().splitlines() if os.path.exists(answers) else []
if queue:
    open(answers, 'w').write(''.join(line + '\n' for line in queue[1:]))
    a = json.loads(queue[0])
    sys.stdout.write(a.get('out', ''))
    sys.exit(a.get('code', 0))
sys.exit(1 if '--file-selection' in sys.argv else 0)
'''


def fail(text):
    print('FAIL: ' + text)
    sys.stdout.flush()
    raise SystemExit(1)


def check(condition, text):
    if not condition:
        fail(text)
    print('ok: ' + text)
    sys.stdout.flush()


def wait_until(predicate, timeout=20.0, what='a condition'):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            fail('timed out waiting for ' + what)
        time.sleep(0.05)


def xdotool(*args):
    r = subprocess.run(['xdotool'] + [str(a) for a in args], capture_output=True, text=True)
    return r.stdout.strip()


def geometry(window):
    """A window's place and size on the screen: x, y, width, height."""
    shell = xdotool('getwindowgeometry', '--shell', window).splitlines()
    values = dict(line.split('=') for line in shell if '=' in line)
    return tuple(int(values[k]) for k in ('X', 'Y', 'WIDTH', 'HEIGHT'))


def give_keys_to_the_pointer():
    """Sets the X server's keyboard focus back to its default, the window under the pointer.

    Without a window manager nobody resets it: when a run ends while one of its child windows
    has the focus, the focus falls back to the top-level window and, once that goes too, to
    none, and no key reaches the next run."""
    x11 = ctypes.CDLL('libX11.so.6')
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        fail('no X server at $DISPLAY')
    pointer_root = 1
    x11.XSetInputFocus(display, pointer_root, pointer_root, 0)
    x11.XCloseDisplay(display)  # flushes the request


class Editor:
    """One run of `kestrune edit` in the folder `home` (made when not given)."""

    def __init__(self, *files, home=None):
        self.own_home = home is None
        self.home = home or tempfile.mkdtemp(prefix='kestrune-edit-')
        self.zenity = os.path.join(self.home, 'fake-zenity')
        os.makedirs(self.zenity, exist_ok=True)
        script = os.path.join(self.zenity, 'zenity')
        with open(script, 'w') as f:
            f.write(FAKE_ZENITY)
        os.chmod(script, 0o755)
        self.env = dict(os.environ, HOME=self.home,
                        XDG_CONFIG_HOME=os.path.join(self.home, '.config'),
                        XDG_DATA_HOME=os.path.join(self.home, '.local', 'share'),
                        XDG_DOCUMENTS_DIR=os.path.join(self.home, 'Documents'),
                        PATH=self.zenity + ':' + os.environ.get('PATH', '/usr/bin:/bin'))
        self.files = files
        self.p = None
        self.window = None

    # ---- the process ----
    def start(self, title_ends=' Kestrune', timeout=60.0):
        give_keys_to_the_pointer()
        self.p = subprocess.Popen([TOOL, 'edit'] + list(self.files), env=self.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        # A window is taken once its name reads back (a window id of a run that just ended
        # may still be listed for a moment).
        self.window = wait_until(
            lambda: (lambda w: w if w and xdotool('getwindowname', w).endswith(title_ends)
                     else None)(self.find_window(title_ends)), timeout, 'the editor window')
        # Keys go to the window under the pointer: it starts on the free end of the menu bar,
        # wherever the last run left it.
        self.move(1000, 10)
        self.idle()
        return self

    def find_window(self, title_ends=' Kestrune'):
        if self.p.poll() is not None:
            fail('the editor ended early (%s): %s' % (self.p.returncode, self.p.stdout.read()))
        ids = xdotool('search', '--name', title_ends + '$').split()
        return int(ids[-1]) if ids else None

    def running(self):
        return self.p is not None and self.p.poll() is None

    def wait_exit(self, timeout=30.0):
        try:
            return self.p.wait(timeout)
        except subprocess.TimeoutExpired:
            fail('the editor did not end')

    def output(self):
        return self.p.stdout.read() if self.p and self.p.poll() is not None else ''

    def kill(self):
        if self.running():
            self.p.kill()
            self.p.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()
        if self.own_home:
            shutil.rmtree(self.home, ignore_errors=True)

    # ---- the window ----
    def title(self):
        return xdotool('getwindowname', self.window)

    def idle(self, seconds=0.3):
        # The editor reads its X events every 10 ms and paints on the same tick.
        time.sleep(seconds)

    def move(self, x, y):
        """Moves the pointer to (x, y) of the document window's client area."""
        xdotool('mousemove', '--window', self.window, int(x), int(y))
        time.sleep(0.05)

    def click(self, x, y, button=1):
        self.move(x, y)
        xdotool('click', button)
        self.idle(0.15)

    def drag(self, x0, y0, x1, y1, steps=8):
        self.move(x0, y0)
        xdotool('mousedown', 1)
        time.sleep(0.08)
        for i in range(1, steps + 1):
            self.move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps)
        time.sleep(0.08)
        xdotool('mouseup', 1)
        self.idle(0.2)

    def key(self, *keys):
        for k in keys:
            xdotool('key', '--delay', 40, k)
            time.sleep(0.06)
        self.idle(0.15)

    def type(self, text):
        xdotool('type', '--delay', 30, text)
        self.idle(0.15)

    def screenshot(self, path):
        """The screen where the window is: its popup menus and dialogs over it included (a
        grab of the window alone leaves what covers it black)."""
        x, y, width, height = geometry(self.window)
        area = '%dx%d+%d+%d' % (width, height, x, y)
        subprocess.run(['import', '-window', 'root', '-crop', area, '+repage', path],
                       check=True, capture_output=True)
        return path

    # ---- the dialogs ----
    def answer(self, out='', code=0):
        """Queues the answer of the next dialog: a file dialog's path, a message box's button
        (0 its OK or Yes button, 1 Cancel, 5 the timeout; an extra button, as the No of a
        Yes / No / Cancel question, is its label with 1)."""
        with open(os.path.join(self.zenity, 'answers.jsonl'), 'a') as f:
            f.write(json.dumps({'out': out, 'code': code}) + '\n')

    def dialogs(self):
        """Every dialog asked for so far: its zenity arguments."""
        path = os.path.join(self.zenity, 'calls.jsonl')
        if not os.path.exists(path):
            return []
        return [json.loads(line) for line in open(path).read().splitlines() if line]

    def messages(self):
        """The texts of the message boxes asked for so far."""
        out = []
        for args in self.dialogs():
            for a in args:
                if a.startswith('--text='):
                    out.append(a[len('--text='):])
        return out
