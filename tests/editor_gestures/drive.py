#!/usr/bin/python3
"""Drives the editor test host with xdotool under the X server of $DISPLAY and checks what
the gestures did through the host's pipe and through the saved module records, which
tests/fixtures/modules/read_records.py reads without trusting the code that wrote them.

Use: drive.py HOST FIXTURES_DIR RUN_MODE
Prints one line per check and exits 1 on the first failure.
"""
import json
import struct
import os
import subprocess
import sys
import tempfile


class Host:
    def __init__(self, path, module, mode, home):
        # The host's documents and data folders lie in the test's own folder.
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, '.config'),
                   XDG_DATA_HOME=os.path.join(home, '.local', 'share'))
        self.p = subprocess.Popen([path, module, str(mode)], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True, env=env)
        self.editor, self.frame = (int(v) for v in self.ask('window').split())

    def ask(self, line):
        self.p.stdin.write(line + '\n')
        self.p.stdin.flush()
        answer = self.p.stdout.readline()
        if not answer:
            raise SystemExit('the host ended before answering "%s"' % line)
        return answer.strip()

    def idle(self):
        return self.ask('idle')

    def rect(self, i):
        x, y, w, h = (float(v) for v in self.ask('rect %d' % i).split())
        return x, y, w, h

    def centre(self, i):
        x, y, w, h = self.rect(i)
        return int(x + w / 2), int(y + h / 2)

    def selection(self):
        return [int(v) for v in self.ask('selection').split()[1:]]

    def close(self):
        self.ask('quit')
        self.p.wait(timeout=20)


def xdo(*args):
    subprocess.run(['xdotool'] + [str(a) for a in args], check=True)


def xwd_pixels(window):
    """The window's picture as (width, height, rows of (r, g, b)) from xwd's dump."""
    data = subprocess.run(['xwd', '-id', str(window), '-silent'], check=True,
                          capture_output=True).stdout
    fields = struct.unpack('>25I', data[:100])
    header, width, height = fields[0], fields[4], fields[5]
    byte_order, bpp, stride, ncolors = fields[7], fields[11], fields[12], fields[19]
    if bpp != 32:
        raise SystemExit('xwd gave %d bits per pixel' % bpp)
    start = header + 12 * ncolors
    order = '<' if byte_order == 0 else '>'
    rows = []
    for y in range(height):
        row = struct.unpack_from(order + '%dI' % width, data, start + y * stride)
        rows.append([((p >> 16) & 255, (p >> 8) & 255, p & 255) for p in row])
    return width, height, rows


def same_picture(host, window, path):
    """Whether the window shows what the host paints headless (PIL reads the PNG)."""
    from PIL import Image
    if host.ask('render ' + path) != 'ok':
        return False, 'no render'
    image = Image.open(path).convert('RGB')
    width, height, rows = xwd_pixels(window)
    if image.size != (width, height):
        return False, 'sizes %s and %s' % (image.size, (width, height))
    pixels = image.load()
    differ = sum(1 for y in range(height) for x in range(width) if pixels[x, y] != rows[y][x])
    return differ == 0, '%d pixels differ' % differ


def xclip(target):
    """What the CLIPBOARD's owner gives for the target, as xclip reads it."""
    return subprocess.run(['xclip', '-selection', 'clipboard', '-t', target, '-o'], check=True,
                          capture_output=True, timeout=20).stdout


def check_clipboard_picture(host, tmp):
    """Shift+D: the selection's picture reaches other programs through the CLIPBOARD, as PNG
    and as BMP, and it is the part of the headless render it was cut from, on white."""
    import io
    from PIL import Image
    xdo('key', 'shift+d')
    host.idle()
    answer = host.ask('clipping').split(' ', 4)
    check('Shift+D cuts the selection\'s picture', len(answer) == 5, ' '.join(answer))
    if len(answer) != 5:
        return
    left, top, right, bottom = (int(v) for v in answer[:4])
    targets = xclip('TARGETS').decode().split()
    check('the CLIPBOARD offers PNG and BMP',
          'image/png' in targets and 'image/bmp' in targets, str(targets))
    png = Image.open(io.BytesIO(xclip('image/png')))
    check('xclip gets a PNG of the picture\'s size',
          png.format == 'PNG' and png.size == (right - left, bottom - top),
          '%s %s' % (png.format, png.size))
    path = os.path.join(tmp, 'render-clip.png')
    check('render', host.ask('render ' + path) == 'ok')
    render = Image.open(path).convert('RGB')
    expected = Image.new('RGB', (right - left, bottom - top), (255, 255, 255))
    box = (max(left, 0), max(top, 0), min(right, render.width), min(bottom, render.height))
    expected.paste(render.crop(box), (box[0] - left, box[1] - top))
    png = png.convert('RGB')
    differ = sum(1 for a, b in zip(png.getdata(), expected.getdata()) if a != b)
    check('the CLIPBOARD\'s PNG is the headless render\'s part', differ == 0,
          '%d pixels differ' % differ)
    bmp = Image.open(io.BytesIO(xclip('image/bmp')))
    check('and its BMP the same picture',
          bmp.format == 'BMP' and bmp.convert('RGB').tobytes() == png.tobytes(), bmp.format)
    saved = Image.open(answer[4]).convert('RGBA')
    on_white = Image.new('RGBA', saved.size, (255, 255, 255, 255))
    on_white.alpha_composite(saved)
    check('the clipping file on white is the same picture',
          on_white.convert('RGB').tobytes() == png.tobytes())


def window_origin(window):
    """The window's screen position, whether it is shown and whether it has a shape of its
    own, as xwininfo sees them."""
    info = subprocess.run(['xwininfo', '-shape', '-id', str(window)], check=True,
                          capture_output=True, text=True).stdout
    fields = dict(line.strip().split(':', 1) for line in info.splitlines() if ':' in line)
    return (int(fields['Absolute upper-left X']), int(fields['Absolute upper-left Y']),
            fields['Map State'].strip() == 'IsViewable', 'No window shape defined' not in info)


def check_drop_on_toolbox(host, save, read_bytes, fixtures):
    """A module moved onto the toolbox's item list: its picture follows the pointer in a window
    of its own while the schematic shows it where the move began; the drop gives the toolbox a
    row and a module file, and the schematic keeps the module where it was, with no action."""
    toolbox, rows = (int(v) for v in host.ask('toolbox').split())
    check('the toolbox starts empty', rows == 0, str(rows))
    before = save()
    stack = int(host.ask('stack'))
    mx, my = host.centre(1)
    name = host.ask('name 1')
    xdo('mousemove', '--window', host.editor, mx, my, 'click', 1)
    host.idle()
    check('a click selects the module', host.selection() == [1], str(host.selection()))
    xdo('mousedown', 1)
    host.idle()
    xdo('mousemove', '--window', host.editor, mx + 16, my)
    host.idle()
    check('a move drag', host.ask('mode') == '2', host.ask('mode'))
    check('no drag image over the schematic', host.ask('dragimage') == 'none',
          host.ask('dragimage'))
    positions = []
    for x, y in ((700, 200), (720, 240)):
        xdo('mousemove', '--window', host.editor, x, y)
        host.idle()
        answer = host.ask('dragimage').split()
        check('over the toolbox the drag image shows', len(answer) == 6 and answer[5] == '1',
              ' '.join(answer))
        if len(answer) == 6:
            ox, oy, shown, shaped = window_origin(int(answer[0]))
            check('xwininfo sees it where it says, shaped', (ox, oy, shown, shaped) ==
                  (int(answer[1]), int(answer[2]), True, True),
                  '%s %s' % ((ox, oy, shown, shaped), answer))
            positions.append((ox, oy))
    if len(positions) == 2:
        check('the drag image follows the pointer',
              (positions[1][0] - positions[0][0], positions[1][1] - positions[0][1]) == (20, 40),
              str(positions))
    check('over the toolbox the cursor is 5018', host.ask('cursor') == '5018', host.ask('cursor'))
    check('the schematic shows the module where the move began',
          read_bytes(save()) == read_bytes(before))
    # Back over the schematic the move shows again and the picture hides; then the toolbox.
    xdo('mousemove', '--window', host.editor, mx + 16, my)
    host.idle()
    answer = host.ask('dragimage').split()
    check('back over the schematic the drag image hides', len(answer) == 6 and answer[5] == '0',
          ' '.join(answer))
    check('and the module shows moved', read_bytes(save()) != read_bytes(before))
    xdo('mousemove', '--window', host.editor, 720, 240)
    host.idle()
    check('over the toolbox again it shows where it began',
          read_bytes(save()) == read_bytes(before))
    xdo('mouseup', 1)
    host.idle()
    toolbox, rows = (int(v) for v in host.ask('toolbox').split())
    check('the dropped module gets a toolbox row', rows == 1, str(rows))
    path = host.ask('row 0')
    check('and a module file', path != '-' and os.path.isfile(path), path)
    if path != '-' and os.path.isfile(path):
        # The file as the toolbox's Python reader sees it: the module's name, then its record.
        reader = os.path.join(fixtures, 'toolbox', 'read_toolbox_files.py')
        facts = dict(line.split(' ', 1) for line in subprocess.run(
            ['/usr/bin/python3', reader, 'hom', path], check=True, capture_output=True,
            text=True).stdout.splitlines() if ' ' in line)
        check('which holds the module by its name', facts.get('name') == name and
              facts.get('record') == '1', str(facts))
    check('the drop pushes nothing', int(host.ask('stack')) == stack, host.ask('stack'))
    check('and moves nothing', read_bytes(save()) == read_bytes(before))
    check('the drag image is gone', host.ask('dragimage') == 'none', host.ask('dragimage'))


def records(path, reader):
    out = subprocess.run(['/usr/bin/python3', reader, 'dump', path], check=True,
                         capture_output=True, text=True).stdout
    result = {}
    for line in out.splitlines():
        key, _, fields = line.partition(' ')
        result[key] = json.loads(fields)
    return result


failures = 0


def check(what, ok, detail=''):
    global failures
    print(('ok   ' if ok else 'FAIL ') + what + ((': ' + detail) if detail and not ok else ''))
    if not ok:
        failures += 1


def main(argv):
    host_path, fixtures, mode = argv[1], argv[2], int(argv[3])
    reader = os.path.join(fixtures, 'modules', 'read_records.py')
    module = os.path.join(fixtures, 'modules', 'three_levels.bin')
    tmp = tempfile.mkdtemp(prefix='kestrune-gestures-')
    home = os.path.join(tmp, 'home')
    os.makedirs(home)
    host = Host(host_path, module, mode, home)
    saves = iter(range(1000))

    def save():
        path = os.path.join(tmp, 'save%d.bin' % next(saves))
        check('save', host.ask('save ' + path) == 'ok')
        return path

    def read_bytes(path):
        with open(path, 'rb') as f:
            return f.read()

    # The pointer moves only once a window is mapped; without a window manager the focus is
    # given with windowfocus.
    host.idle()
    xdo('windowfocus', '--sync', host.editor)
    x0, y0 = host.centre(0)
    x1, y1 = host.centre(1)
    first = save()

    if mode == 2:
        check('run mode 2: no crash-check timer, the engine timer runs',
              host.ask('timers') == '0 1', host.ask('timers'))
        # The panel hands the focus back to the host's window.
        xdo('mousemove', '--window', host.editor, x0, y0, 'click', 1)
        host.idle()
        focus = subprocess.run(['xdotool', 'getwindowfocus'], check=True, capture_output=True,
                               text=True).stdout.strip()
        check('run mode 2: the focus goes back to the host', int(focus) == host.frame,
              '%s, not the host %d' % (focus, host.frame))
        # The plugin's panel: nothing of the schematic reacts.
        xdo('mousemove', '--window', host.editor, x0, y0, 'mousedown', 1)
        host.idle()
        check('run mode 2: a press starts no drag', host.ask('mode') == '0')
        xdo('mousemove', '--window', host.editor, x0 + 24, y0, 'mouseup', 1)
        host.idle()
        check('run mode 2: nothing selected', host.selection() == [])
        xdo('key', 'Delete', 'plus')
        host.idle()
        check('run mode 2: Delete and + edit nothing',
              read_bytes(save()) == read_bytes(first) and host.ask('zoom') == '8')
        host.close()
        return 1 if failures else 0

    check('run mode 0: the crash check and the engine timer run', host.ask('timers') == '1 1',
          host.ask('timers'))

    # The window shows the headless render, before and after a selection.
    ok, detail = same_picture(host, host.editor, os.path.join(tmp, 'render0.png'))
    check('the window shows the headless render', ok, detail)

    # Click, Shift+click, band.
    xdo('mousemove', '--window', host.editor, x0, y0, 'click', 1)
    host.idle()
    check('a click selects the component', host.selection() == [0], str(host.selection()))
    ok, detail = same_picture(host, host.editor, os.path.join(tmp, 'render1.png'))
    check('the selected component shows as the headless render does', ok, detail)
    from PIL import Image
    check('the selection changes the picture',
          Image.open(os.path.join(tmp, 'render0.png')).tobytes() !=
          Image.open(os.path.join(tmp, 'render1.png')).tobytes())
    xdo('keydown', 'shift', 'mousemove', '--window', host.editor, x1, y1, 'click', 1,
        'keyup', 'shift')
    host.idle()
    check('Shift+click adds to the selection', sorted(host.selection()) == [0, 1],
          str(host.selection()))
    check_clipboard_picture(host, tmp)
    x, y, w, h = host.rect(0)
    xdo('mousemove', '--window', host.editor, 600, 460, 'click', 1)
    xdo('mousemove', '--window', host.editor, int(x + w + 4), int(y + h + 4), 'mousedown', 1)
    host.idle()
    check('a press on empty space starts a band', host.ask('mode') == '5')
    xdo('mousemove', '--window', host.editor, max(1, int(x) - 4), max(1, int(y) - 4),
        'mouseup', 1)
    host.idle()
    check('the band selects what it holds', host.selection() == [0], str(host.selection()))

    check_drop_on_toolbox(host, save, read_bytes, fixtures)

    # 15 pixels at zoom 8 move one unit, 7 none; an undo over the pipe restores the save.
    before = save()
    for dx, units in ((15, 1), (7, 0)):
        stack = int(host.ask('stack'))
        xdo('mousemove', '--window', host.editor, x0, y0, 'mousedown', 1)
        host.idle()
        xdo('mousemove', '--window', host.editor, x0 + dx, y0)
        host.idle()
        xdo('mouseup', 1)
        host.idle()
        after = save()
        moved = records(after, reader)['m/c0']['x'] - records(before, reader)['m/c0']['x']
        check('%d px move %d unit' % (dx, units), moved == units, 'moved %d' % moved)
        check('%d px pushes %d action' % (dx, units),
              int(host.ask('stack')) == stack + units)
        if units:
            check('undo', host.ask('undo') == 'ok')
            check('the undo restores the saved stream', read_bytes(save()) == read_bytes(before))

    # Delete, then undo.
    xdo('mousemove', '--window', host.editor, x0, y0, 'click', 1)
    xdo('key', 'Delete')
    host.idle()
    deleted = records(save(), reader)
    check('Delete removes the selected component',
          deleted.get('m/c0', {}).get('caption') != 'src', str(deleted.get('m/c0')))
    check('undo', host.ask('undo') == 'ok')
    check('the undo brings it back', read_bytes(save()) == read_bytes(before))

    # A click on a component's name opens the rename box: typing and Tab rename it (one
    # action) and open the next name, where Escape keeps the name as it was.
    stack = int(host.ask('stack'))
    lx, ly, lw, lh = (float(v) for v in host.ask('labelrect 0').split())
    xdo('mousemove', '--window', host.editor, int(lx + lw / 2), int(ly + lh / 2), 'click', 1)
    host.idle()
    xdo('type', '--delay', '20', 'renamed')
    xdo('key', 'Tab')
    host.idle()
    check('type and Tab rename the component', host.ask('name 0') == 'renamed',
          host.ask('name 0'))
    check('the rename is one action', int(host.ask('stack')) == stack + 1, host.ask('stack'))
    second = host.ask('name 1')
    xdo('key', 'Escape')
    host.idle()
    check('Escape in the next box renames nothing',
          host.ask('name 1') == second and int(host.ask('stack')) == stack + 1)
    renamed = records(save(), reader)
    check('the saved stream has the new name', renamed['m/c0'].get('caption') == 'renamed',
          str(renamed.get('m/c0')))
    check('undo', host.ask('undo') == 'ok')
    check('the undo brings the old name back', read_bytes(save()) == read_bytes(before))
    xdo('windowfocus', '--sync', host.editor)


    # Keys reach the engine's key components. A plain a is the shortcut of a primitive (236):
    # the editor creates it and the engine does not hear the key; with Shift it is a key.
    count = int(host.ask('count'))
    xdo('mousemove', '--window', host.editor, 300, 300, 'key', 'a')
    host.idle()
    check('a plain a creates its primitive, selected',
          int(host.ask('count')) == count + 1 and host.selection() == [count],
          host.ask('count') + ' ' + str(host.selection()))
    check('and does not reach the engine', host.ask('lastkey').split()[0] != '65',
          host.ask('lastkey'))
    xdo('key', 'shift+a')
    host.idle()
    key, repeat, flags = (int(v) for v in host.ask('lastkey').split())
    check('a 210 component sees Shift+a', (key, repeat) == (65, 1), '%d %d' % (key, repeat))
    check('its flags carry the scan code', flags & 0xFF == 30, hex(flags))

    # Shift+Ctrl+Alt+T opens the trigger-limit dialog (the host answers its question).
    xdo('key', 'shift+ctrl+alt+t')
    host.idle()
    check('Shift+Ctrl+Alt+T opens the trigger-limit dialog', host.ask('dialog') == 'Trigger Limit',
          host.ask('dialog'))

    # A Stream output dragged onto a Float input is refused (cursor 5009) and links nothing; a
    # Float output there links.
    stream = int(host.ask('place stream-source 40 30'))
    sink = int(host.ask('place float-sink 56 30'))
    host.idle()
    sx, sy = (int(v) for v in host.ask('connector %d 0' % stream).split())
    tx, ty = (int(v) for v in host.ask('connector %d 0' % sink).split())
    xdo('mousemove', '--window', host.editor, sx, sy, 'mousedown', 1)
    host.idle()
    xdo('mousemove', '--window', host.editor, tx + 1, ty)
    host.idle()
    check('a link drag from the Stream output', host.ask('mode') == '3', host.ask('mode'))
    check('Stream onto Float shows the refusing cursor 5009', host.ask('cursor') == '5009',
          host.ask('cursor'))
    xdo('mouseup', 1)
    host.idle()
    check('and links nothing', host.ask('linked %d 0' % sink) == '0')

    # Ctrl held, a link from a Float output dropped on empty space makes a Float edit box one
    # unit above the release point, linked from the output.
    source = int(host.ask('place float-source 66 20'))
    host.idle()
    fx, fy = (int(v) for v in host.ask('connector %d 0' % source).split())
    count = int(host.ask('count'))
    xdo('mousemove', '--window', host.editor, fx, fy, 'keydown', 'ctrl', 'mousedown', 1)
    host.idle()
    xdo('mousemove', '--window', host.editor, fx, fy + 60)
    host.idle()
    xdo('mousemove', '--window', host.editor, fx, fy + 64)
    host.idle()
    check('the drop preview shows cursor 5025', host.ask('cursor') == '5025', host.ask('cursor'))
    xdo('mouseup', 1, 'keyup', 'ctrl')
    host.idle()
    check('a Ctrl-drop makes a component', int(host.ask('count')) == count + 1, host.ask('count'))
    check('a Float edit box (type 11)', host.ask('typeid %d' % count) == '11',
          host.ask('typeid %d' % count))
    check('which the link reaches', host.ask('linked %d 0' % count) == '1',
          host.ask('linked %d 0' % count))

    # A right press on a connector that may be Float or Int opens the 53 x 31 connector
    # popup; a click on its Int button retypes the connector, one undoable action.
    retype = int(host.ask('place retype-sink 66 50'))
    host.idle()
    rx, ry = (int(v) for v in host.ask('connector %d 0' % retype).split())
    stack = int(host.ask('stack'))
    xdo('mousemove', '--window', host.editor, rx, ry, 'click', 3)
    host.idle()
    answer = host.ask('popup').split()
    check('a right press on the connector opens its popup', len(answer) == 3, ' '.join(answer))
    if len(answer) == 3:
        popup = int(answer[0])
        check('the popup is 53 x 31', answer[1:] == ['53', '31'], ' '.join(answer))
        info = subprocess.run(['xwininfo', '-id', str(popup)], check=True, capture_output=True,
                              text=True).stdout
        size = [line.split(':')[1].strip() for line in info.splitlines()
                if line.strip().startswith(('Width:', 'Height:'))]
        check('its X window is 53 x 31', size == ['53', '31'], str(size))
        xdo('mousemove', '--window', popup, 37, 15, 'click', 1)
        host.idle()
        check('the Int button retypes the connector', host.ask('conntype %d 0' % retype) == '3',
              host.ask('conntype %d 0' % retype))
        check('the retype is one action', int(host.ask('stack')) == stack + 1)
        check('and the popup closed', host.ask('popup') == 'none')

    # + zooms in.
    xdo('windowfocus', '--sync', host.editor)
    xdo('key', 'plus')
    host.idle()
    check('+ zooms in', host.ask('zoom') == '9', host.ask('zoom'))
    host.close()
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
