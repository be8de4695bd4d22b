#!/usr/bin/python3
"""Drives the editor test host with xdotool under the X server of $DISPLAY and checks what
the gestures did through the host's pipe and through the saved module records, which
tests/fixtures/modules/read_records.py reads without trusting the code that wrote them.

Use: drive.py HOST FIXTURES_DIR RUN_MODE [bodies]
(with "bodies", only the checks of the Ruby and external-DLL boxes)
Prints one line per check and exits 1 on the first failure.
"""
import json
import math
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


def imported_pixels(window):
    """The window's picture as (width, height, rows of (r, g, b)) from ImageMagick's import,
    whose PNG PIL reads: a second reader of what the X server shows, beside xwd's dump."""
    import io
    from PIL import Image
    data = subprocess.run(['import', '-window', str(window), 'png:-'], check=True,
                          capture_output=True, timeout=60).stdout
    image = Image.open(io.BytesIO(data)).convert('RGB')
    width, height = image.size
    pixels = list(image.getdata())
    return width, height, [pixels[y * width:(y + 1) * width] for y in range(height)]


def picture_difference(window, image):
    """How the window, as xwd and as import read it, differs from the PIL image; '' when
    both see it."""
    pixels = image.load()
    for reader in (xwd_pixels, imported_pixels):
        width, height, rows = reader(window)
        if image.size != (width, height):
            return '%s: sizes %s and %s' % (reader.__name__, image.size, (width, height))
        differ = [(x, y) for y in range(height) for x in range(width)
                  if pixels[x, y] != rows[y][x]]
        if differ:
            x, y = differ[0]
            return '%s: %d pixels differ, the first at (%d, %d): %s, not %s' % (
                reader.__name__, len(differ), x, y, rows[y][x], pixels[x, y])
    return ''


def same_picture(host, window, path):
    """Whether the window shows what the host paints headless (PIL reads the PNG)."""
    from PIL import Image
    if host.ask('render ' + path) != 'ok':
        return False, 'no render'
    why = picture_difference(window, Image.open(path).convert('RGB'))
    return not why, why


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


def check_hotkeys(host):
    """Page Down enters the selected module, Shift+F3 binds F3 to the module in view, Page Up
    leaves it, and F3 jumps back into it; 2 goes to the path's second entry (the first is the
    engine's root module, which holds the loaded one)."""
    xdo('windowfocus', '--sync', host.editor)
    mx, my = host.centre(1)
    xdo('mousemove', '--window', host.editor, mx, my, 'click', 1)
    host.idle()
    check('the module is selected', host.selection() == [1], str(host.selection()))
    xdo('key', 'Next')
    host.idle()
    inside = host.ask('viewed')
    check('Page Down enters the selected module', inside == '1 1', inside)
    xdo('key', 'shift+F3')
    host.idle()
    xdo('key', 'Prior')
    host.idle()
    check('Page Up leaves it', host.ask('viewed') == '0 -1', host.ask('viewed'))
    xdo('key', 'F3')
    host.idle()
    check('F3 jumps to the module Shift+F3 bound', host.ask('viewed') == inside,
          host.ask('viewed'))
    xdo('key', '2')
    host.idle()
    check('2 goes to the second module of the path', host.ask('viewed') == '0 -1',
          host.ask('viewed'))
    check_navigator(host, inside)


def check_navigator(host, inside):
    """The navigator shows one thumbnail per level of the path, as its headless picture; a
    press on an entry goes to that level."""
    from PIL import Image
    xdo('key', 'Next')
    host.idle()
    check('Page Down enters the module the path selected', host.ask('viewed') == inside,
          host.ask('viewed'))
    window, count, first = (int(v) for v in host.ask('navigator').split())
    check('the navigator shows the root, the loaded module and the one in view',
          count == 3 and first == 0, '%d %d' % (count, first))
    path = os.path.join(tempfile.gettempdir(), 'kestrune-navigator-%d.png' % os.getpid())
    check('navrender', host.ask('navrender ' + path) == 'ok')
    picture = Image.open(path).convert('RGB')
    width, height, rows = xwd_pixels(window)
    pixels = picture.load()
    differ = sum(1 for y in range(height) for x in range(width) if pixels[x, y] != rows[y][x])
    os.remove(path)
    check('xwd sees the navigator\'s picture', (width, height) == picture.size and differ == 0,
          '%d pixels differ' % differ)
    # The entries' grounds (the current one lighter) and the strip's own behind the last.
    grounds = [rows[40][160 * k + 80] for k in range(4)]
    check('two entries, the current third, then the strip\'s ground', grounds ==
          [(0xE6,) * 3, (0xE6,) * 3, (0xF0,) * 3, (0xDC,) * 3], str(grounds))
    xdo('mousemove', '--window', window, 160 + 80, 40, 'click', 1)
    host.idle()
    check('a press on the second entry goes to the loaded module', host.ask('viewed') == '0 -1',
          host.ask('viewed'))


THUMB, METER_BAR = (0x3C, 0x64, 0xB4), (0x64, 0xB4, 0x64)
CAP_ATTACHED, CAP_DETACHED = (0x30, 0x30, 0x30), (0xB4, 0xB4, 0xB4)


def check_info_pane(host):
    """The info pane shows what the server shows: its zoom slider follows the editor's zoom,
    posted info and the editor's status texts show in it, the meter fills, and a detach
    shows the empty state."""
    from PIL import Image

    def pane():
        window, slider, empty, meter = host.ask('pane').split(' ', 3)
        return int(window), float(slider), empty == '1', meter

    def control(k):
        return [float(v) for v in host.ask('panecontrol %d' % k).split()]

    def picture():
        """The pane's picture, once xwd and import have seen it on the server."""
        host.idle()
        path = os.path.join(tempfile.gettempdir(), 'kestrune-pane-%d.png' % os.getpid())
        check('panerender', host.ask('panerender ' + path) == 'ok')
        image = Image.open(path).convert('RGB')
        os.remove(path)
        why = picture_difference(pane()[0], image)
        check('the server shows the pane\'s picture', not why, why)
        width, height = image.size
        pixels = list(image.getdata())
        return [pixels[y * width:(y + 1) * width] for y in range(height)]

    def run(rows, box, colour, y=None):
        x, top, w, h = box
        row = rows[int(top + h / 2) if y is None else y]
        xs = [i for i in range(int(x), int(x + w)) if row[i] == colour]
        return (xs[0] if xs else -1), len(xs)

    def inked(rows, box):
        x, y, w, h = box
        return sum(1 for j in range(int(y), int(y + h)) for i in range(int(x), int(x + w))
                   if max(rows[j][i]) < 0x80)

    header, content, meter, slider, cap = control(0), control(1), control(3), control(4), control(6)
    xdo('windowfocus', '--sync', host.editor)
    zoom = int(host.ask('zoom'))
    thumb = []
    for key in ('plus', 'minus'):
        rows = picture()
        thumb.append(run(rows, slider, THUMB))
        xdo('key', key)
        host.idle()
    rows = picture()
    thumb.append(run(rows, slider, THUMB))
    position = pane()[1]
    expected = int(slider[0] + round(position * (slider[2] - 10)))
    check('the slider\'s thumb sits at the slider position (zoom %d)' % zoom,
          thumb[0] == (expected, 10), '%s, not %d' % (thumb[0], expected))
    check('zooming in moves the thumb right, zooming out back',
          thumb[1][0] > thumb[0][0] and thumb[2] == thumb[0] and host.ask('zoom') == str(zoom),
          str(thumb))
    # Ctrl and the wheel zoom by 1.2 a notch (up: ceil, down: floor) and tell the pane too.
    xdo('mousemove', '--window', host.editor, 320, 240, 'keydown', 'ctrl', 'click', 4,
        'keyup', 'ctrl')
    host.idle()
    wheeled, position = int(host.ask('zoom')), pane()[1]
    check('Ctrl+wheel zooms in and the slider follows: log(1 + 99 (z - 1) / 199) / log(100)',
          wheeled == math.ceil(zoom * 1.2) and
          abs(position - math.log(1 + 99 * (wheeled - 1) / 199) / math.log(100)) < 1e-4,
          '%d %f' % (wheeled, position))
    rows = picture()
    check('and its thumb moves there',
          run(rows, slider, THUMB) == (int(slider[0] + round(position * (slider[2] - 10))), 10),
          str(run(rows, slider, THUMB)))
    xdo('keydown', 'ctrl', 'click', 5, 'keyup', 'ctrl')
    host.idle()
    check('Ctrl+wheel down zooms back', host.ask('zoom') == str(zoom) and
          run(picture(), slider, THUMB) == thumb[0], host.ask('zoom'))

    # The editor window's status texts follow the selection: a component in sight, clicked,
    # shows its name (or a module's line); a click on empty space clears them.
    def inside(x, y, box):
        return box[0] <= x < box[0] + box[2] and box[1] <= y < box[1] + box[3]

    boxes = [host.rect(i) for i in range(int(host.ask('count')))]
    shown = [i for i, b in enumerate(boxes) if inside(b[0] + b[2] / 2, b[1] + b[3] / 2,
                                                      (8, 8, 624, 464))]
    check('a component is in sight', bool(shown))
    if shown:
        x, y = host.centre(shown[0])
        xdo('mousemove', '--window', host.editor, x, y, 'click', 1,
            'mousemove', '--window', host.editor, x + 1, y)
        host.idle()
        caption, message = host.ask('panetexts').split('|')
        check('a selected component\'s status texts show in the pane',
              len(host.selection()) == 1 and (caption.startswith('Selected Component: ') or
                                                  '1 Module Selected' in (caption, message)),
              host.ask('panetexts') + ' ' + str(host.selection()))
    empty = [(x, y) for x in range(630, 300, -40) for y in range(470, 200, -40)
             if not any(inside(x, y, b) for b in boxes)]
    if empty:
        x, y = empty[0]
        xdo('mousemove', '--window', host.editor, x, y, 'click', 1,
            'mousemove', '--window', host.editor, x - 1, y)
        host.idle()
        check('with nothing selected or hovered the texts are empty',
              host.selection() == [] and host.ask('panetexts') == '|',
              host.ask('panetexts') + ' ' + str(host.selection()))

    check('postinfo', host.ask('postinfo Pane caption|Pane message') == 'ok')
    check('the frame shows a posted info in the pane',
          host.ask('panetexts') == 'Pane caption|Pane message', host.ask('panetexts'))
    rows = picture()
    check('its caption and message are drawn',
          inked(rows, (10, 0, 200, header[3])) > 0 and inked(rows, content) > 0)
    check('the meter', host.ask('panemeter 0.5') == '1' and pane()[3] == '50.0%', pane()[3])
    rows = picture()
    first, count = run(rows, meter, METER_BAR, int(meter[1]) + 3)  # above its text
    check('the meter fills half its bar', first == int(meter[0]) + 1 and
          abs(count - (meter[2] - 2) / 2) <= 1, '%d %d' % (first, count))

    check('detach', host.ask('paneattach 0') == 'ok')
    _, _, empty, text = pane()
    rows = picture()
    check('a detached pane is empty, its meter off and its texts cleared',
          empty and text == '---' and host.ask('panetexts') == '|',
          '%s %s %s' % (empty, text, host.ask('panetexts')))
    check('it shows no slider, no bar, no texts, and grey caps',
          run(rows, (0, slider[1], len(rows[0]), slider[3]), THUMB)[1] == 0 and
          run(rows, meter, METER_BAR)[1] == 0 and inked(rows, content) == 0 and
          inked(rows, (10, 0, 200, header[3])) == 0 and
          rows[int(cap[1] + cap[3] / 2)][int(cap[0])] == CAP_DETACHED)
    check('attach', host.ask('paneattach 1') == 'ok')
    rows = picture()
    check('attached again, it shows the slider and dark caps',
          run(rows, slider, THUMB) == thumb[0] and
          rows[int(cap[1] + cap[3] / 2)][int(cap[0])] == CAP_ATTACHED and not pane()[2])
    xdo('windowfocus', '--sync', host.editor)


IDOK, IDCANCEL = 1, 2


def focused():
    return int(subprocess.run(['xdotool', 'getwindowfocus'], check=True, capture_output=True,
                              text=True).stdout.strip())


def front_dialog(host):
    """The dialog window in front as (window, title), or None."""
    answer = host.ask('dialogs')
    if answer == 'none':
        return None
    window, _, title = answer.partition(' ')
    return int(window), title


def click_control(host, window, control):
    x, y, w, h = (int(v) for v in host.ask('control %d' % control).split())
    xdo('mousemove', '--window', window, x + w // 2, y + h // 2, 'click', 1)
    host.idle()


def type_into(host, window, control, text):
    """Clicks the edit field, selects what it holds and types the text over it."""
    click_control(host, window, control)
    xdo('key', 'ctrl+a')
    xdo('type', '--delay', '5', text)
    host.idle()


def wait_export_end(host):
    """Asks until no dialog is in front: the export's message has ended (the progress window
    closes only after its build). Each answer comes once the UI loop is free to give it."""
    for _ in range(2000):
        if front_dialog(host) is None:
            return True
        host.idle()
    return False


def tool_info(path):
    tool = os.environ.get('KESTRUNE_TOOL')
    r = subprocess.run([tool, 'info', path], capture_output=True, text=True, timeout=60)
    return r.returncode, r.stdout + r.stderr


def check_export_dialogs(host, tmp):
    """Actions 10 and 14 open the export dialogs; OK builds what `kestrune info` reads; a
    second export asks before it replaces the file; Cancel in the progress window builds
    nothing."""
    if not os.environ.get('KESTRUNE_TOOL'):
        check('the export templates are given', False)
        return
    folder = os.path.join(tmp, 'exports')
    module = int(host.ask('place module 8 44'))
    host.idle()
    mx, my = host.centre(module)
    xdo('mousemove', '--window', host.editor, mx, my, 'click', 1)
    host.idle()
    check('a click selects the new module', host.selection() == [module], str(host.selection()))

    def run_action(action):
        answer = host.ask('actionbutton %d' % action)
        check('the module offers action %d' % action, answer != 'none', answer)
        if answer == 'none':
            return None
        ax, ay = (int(v) for v in answer.split())
        xdo('mousemove', '--window', host.editor, ax, ay)
        host.idle()
        xdo('click', 1)
        host.idle()
        return front_dialog(host)

    # The dialog takes the keyboard focus; Escape cancels it and the focus goes back.
    xdo('windowfocus', '--sync', host.editor)
    dialog = run_action(10)
    if dialog is not None:
        host.idle()
        check('the plugin dialog takes the focus', focused() == dialog[0],
              '%s, not %d' % (focused(), dialog[0]))
        # The editor stays live under it, but a second export waits for this one to end.
        again = host.ask('actionbutton 10')
        if again != 'none':
            ax, ay = (int(v) for v in again.split())
            xdo('mousemove', '--window', host.editor, ax, ay, 'click', 1)
            host.idle()
            check('no second dialog', front_dialog(host)[0] == dialog[0])
        xdo('windowfocus', '--sync', dialog[0])
        xdo('key', 'Escape')
        host.idle()
        check('Escape closes it', front_dialog(host) is None)
        check('and the focus goes back to the editor', focused() == host.editor,
              '%s, not %d' % (focused(), host.editor))
        check('building nothing', not os.path.exists(folder))

    # The plugin dialog starts from the settings (the 32-bit target checked); OK follows the
    # boxes, names and folders.
    dialog = run_action(10)
    check('action 10 opens the plugin dialog', dialog is not None and
          dialog[1] == 'Create VST Plugin', str(dialog))
    if dialog is None:
        return
    window = dialog[0]
    check('the settings check the 32-bit target', host.ask('checked 8807') == '1' and
          host.ask('checked 8808') == '0' and host.ask('enabled %d' % IDOK) == '1')
    check('the 64-bit folder is disabled until its box is checked',
          host.ask('enabled 8815') == '0')
    click_control(host, window, 8807)
    check('no target: OK is disabled', host.ask('checked 8807') == '0' and
          host.ask('enabled %d' % IDOK) == '0' and host.ask('enabled 8814') == '0')
    click_control(host, window, 8808)
    check('the 64-bit box checks, its folder is enabled',
          host.ask('checked 8808') == '1' and host.ask('enabled 8815') == '1')
    click_control(host, window, 8809)
    xdo('key', 'ctrl+a', 'BackSpace')
    host.idle()
    check('no name: OK is disabled', host.ask('text 8809') == '-' and
          host.ask('enabled %d' % IDOK) == '0', host.ask('text 8809'))
    type_into(host, window, 8809, 'Dialog Synth')
    check('a name enables it again', host.ask('enabled %d' % IDOK) == '1')
    type_into(host, window, 8815, folder + '/')
    click_control(host, window, 8812)
    check('leaving the folder takes its trailing separator off',
          host.ask('text 8815') == folder, host.ask('text 8815'))
    type_into(host, window, 8812, 'Kestrune Tests')
    check('a synth-shaped module starts as an instrument',
          host.ask('checked 8811') == '1' and host.ask('checked 8810') == '0')
    click_control(host, window, 8810)
    check('the effect button takes the choice',
          host.ask('checked 8810') == '1' and host.ask('checked 8811') == '0')
    click_control(host, window, IDOK)
    check('OK ends the export', wait_export_end(host))
    plugin = os.path.join(folder, 'Dialog Synth (64).so')
    check('OK builds the 64-bit plugin', os.path.isfile(plugin) and host.ask('dialog') != 'Kestrune',
          '%s, message box: %s' % (os.listdir(tmp), host.ask('dialog')))
    if not os.path.isfile(plugin):
        return
    code, info = tool_info(plugin)
    check('kestrune info reads it', code == 0, info)
    check('with the name, vendor and kind typed',
          '"Dialog Synth"' in info and '"Kestrune Tests"' in info and 'effect' in info,
          info)
    first = os.stat(plugin)

    # Again: the dialog keeps the choices, and replacing the file is asked first.
    dialog = run_action(10)
    check('the dialog opens again', dialog is not None, str(dialog))
    if dialog is None:
        return
    check('filled from the last export', host.ask('text 8809') == 'Dialog Synth' and
          host.ask('checked 8808') == '1', host.ask('text 8809'))
    click_control(host, dialog[0], IDOK)
    question = front_dialog(host)
    check('a re-export asks first', question is not None and question[1] == 'Confirm Overwrite',
          str(question))
    if question is None:
        return
    check('naming the file', host.ask('text 7201') == plugin, host.ask('text 7201'))
    check('the file is untouched while it asks', os.stat(plugin).st_ino == first.st_ino)
    click_control(host, question[0], IDCANCEL)
    check('Cancel there ends the export', wait_export_end(host))
    check('and keeps the file', os.stat(plugin).st_ino == first.st_ino)
    dialog = run_action(10)
    if dialog is None:
        return
    click_control(host, dialog[0], IDOK)
    question = front_dialog(host)
    check('asked again', question is not None and question[1] == 'Confirm Overwrite')
    if question is None:
        return
    click_control(host, question[0], IDOK)
    check('OK there builds', wait_export_end(host))
    check('a new file in its place', os.path.isfile(plugin) and
          os.stat(plugin).st_ino != first.st_ino)
    check('which reads', tool_info(plugin)[0] == 0)

    # The application dialog; Cancel in the progress window leaves no file.
    dialog = run_action(14)
    check('action 14 opens the application dialog', dialog is not None and
          dialog[1] == 'Create Standalone Application', str(dialog))
    if dialog is None:
        return
    window = dialog[0]
    check('the settings check the 32-bit target and ESC quits',
          host.ask('checked 8707') == '1' and host.ask('checked 8721') == '1')
    click_control(host, window, 8707)
    check('its folder, icon buttons and preview follow its box',
          all(host.ask('enabled %d' % c) == '0' for c in (8709, 8711, 8713, 8715, 8717)))
    click_control(host, window, 8708)
    type_into(host, window, 8719, 'Dialog App')
    type_into(host, window, 8716, folder)
    for box in (8723, 8724):  # no launch (the test would have to end it), no UPX
        if host.ask('checked %d' % box) == '1':
            click_control(host, window, box)
    check('OK is enabled', host.ask('enabled %d' % IDOK) == '1')
    check('hold', host.ask('holdprogress') == 'ok')
    click_control(host, window, IDOK)
    progress = front_dialog(host)
    check('the progress window shows', progress is not None and progress[1] == 'Export',
          str(progress))
    app = os.path.join(folder, 'Dialog App (64)')
    if progress is not None:
        check('saying what it builds', host.ask('text 7401') == 'Creating standalone application...',
              host.ask('text 7401'))
        click_control(host, progress[0], IDCANCEL)
    else:
        host.ask('releaseprogress')
    check('Cancel ends the export', wait_export_end(host))
    check('and builds no file', not os.path.exists(app), str(os.listdir(folder)))

    # Once more without Cancel: the application is built with the ESC option.
    dialog = run_action(14)
    if dialog is None:
        return
    check('the application dialog keeps the name', host.ask('text 8719') == 'Dialog App',
          host.ask('text 8719'))
    # The 64-bit folder from the folder browser, the icon from the file dialog: a 16 x 16
    # icon of one 32-bit image, all red, written here with struct.
    apps = os.path.join(folder, 'apps')
    host.ask('answerfolder ' + apps)
    click_control(host, dialog[0], 8718)
    check('the folder browser', host.ask('picker') == "Please select a folder and press 'OK'.",
          host.ask('picker'))
    check('puts the chosen folder in the field', host.ask('text 8716') == apps,
          host.ask('text 8716'))
    icon = os.path.join(tmp, 'red.ico')
    with open(icon, 'wb') as f:
        pixels = struct.pack('<4B', 0, 0, 255, 255) * 256
        image = struct.pack('<IiiHHIIiiII', 40, 16, 32, 1, 32, 0, 0, 0, 0, 0, 0) + pixels + \
            bytes(64)
        f.write(struct.pack('<HHH', 0, 1, 1) +
                struct.pack('<BBBBHHII', 16, 16, 0, 0, 1, 32, len(image), 22) + image)
    host.ask('answerfile ' + icon)
    click_control(host, dialog[0], 8712)
    check('the icon picker', host.ask('picker') == 'Select an icon for your application',
          host.ask('picker'))
    x, y, w, h = (int(v) for v in host.ask('control 8710').split())
    _, _, shown = xwd_pixels(dialog[0])
    check('the 64-bit preview shows the icon', shown[y + h // 2][x + w // 2] == (255, 0, 0),
          str(shown[y + h // 2][x + w // 2]))
    click_control(host, dialog[0], 8719)
    xdo('key', 'Return')
    host.idle()
    check('Return in a field presses OK: it builds', wait_export_end(host))
    app = os.path.join(apps, 'Dialog App (64)')
    check('the application', os.path.isfile(app), str(os.listdir(folder)))
    if os.path.isfile(app):
        code, info = tool_info(app)
        check('kestrune info reads it', code == 0 and '"Dialog App"' in info, info)
        check('with ESC quits', 'ESC quits           yes' in info, info)
        check('and the icon', 'red.ico' in info, info)


def check_bodies(host, save, read_bytes, home):
    """The Ruby box and the external-DLL box under the pointer: a click on the Ruby box's tab
    switches its interpreter off (the frame turns from dark red 0x600000 to grey 0x606060 and
    the tab's word changes) and a second one on again; a drag of its input handle adds an
    input; a snippet picked from the real snippets menu is appended to the code; a drag of the
    DLL's grip adds a row. Each edit is undone to the saved stream byte for byte."""
    zoom = float(host.ask('zoom'))
    ruby = int(host.ask('place ruby 34 5'))
    dll = int(host.ask('place dll 4 36'))
    host.idle()
    rx, ry, rw, rh = host.rect(ruby)
    # The component's grid origin in client pixels, and its code area.
    ox, oy = rx + zoom, ry + zoom
    W, H = rw / zoom - 4, rh / zoom - 2

    def at(gx, gy):
        return int(ox + gx * zoom), int(oy + gy * zoom)

    def picture():
        return xwd_pixels(host.editor)[2]

    def drag_down(x, y, steps):
        xdo('mousemove', '--window', host.editor, x, y, 'mousedown', 1)
        host.idle()
        for dy in steps:
            xdo('mousemove', '--window', host.editor, x, y + dy)
            host.idle()
        xdo('mouseup', 1)
        host.idle()

    def tab_whites(rows):
        """The light pixels of the tab's word (it is drawn white and smoothed)."""
        x0, y0 = at(W - 1.1, H - 1.5)
        x1, y1 = at(W + 0.6, H - 0.3)
        return {(x, y) for y in range(y0, y1) for x in range(x0, x1) if min(rows[y][x]) > 160}

    frame_probe = at(0.5, 8)
    foot_probe = at(W + 0.5, H - 0.25)
    rows = picture()
    check('the Ruby box is dark red', rows[frame_probe[1]][frame_probe[0]] == (0x60, 0, 0) and
          rows[foot_probe[1]][foot_probe[0]] == (0x60, 0, 0),
          '%s %s' % (rows[frame_probe[1]][frame_probe[0]], rows[foot_probe[1]][foot_probe[0]]))
    on_word = tab_whites(rows)
    check('its tab shows a word in white', len(on_word) > 10, str(len(on_word)))
    tx, ty = at(W - 0.5, H - 1.0)
    xdo('mousemove', '--window', host.editor, tx, ty, 'click', 1)
    host.idle()
    check('a click on the tab switches the interpreter off', host.ask('rubyoff %d' % ruby) == '1')
    rows = picture()
    check('the box turns grey', rows[frame_probe[1]][frame_probe[0]] == (0x60, 0x60, 0x60) and
          rows[foot_probe[1]][foot_probe[0]] == (0x60, 0x60, 0x60),
          '%s %s' % (rows[frame_probe[1]][frame_probe[0]], rows[foot_probe[1]][foot_probe[0]]))
    off_word = tab_whites(rows)
    check('the tab shows another word', len(off_word) > 10 and off_word != on_word,
          '%d %d' % (len(on_word), len(off_word)))
    xdo('mousemove', '--window', host.editor, tx, ty, 'click', 1)
    host.idle()
    check('a second click switches it on', host.ask('rubyoff %d' % ruby) == '0')
    rows = picture()
    check('dark red again, with the first word', rows[frame_probe[1]][frame_probe[0]] ==
          (0x60, 0, 0) and tab_whites(rows) == on_word)

    # The input handle under the last input: a drag of two units down adds an input.
    inputs, outputs = (int(v) for v in host.ask('conncount %d' % ruby).split())
    before = save()
    stack = int(host.ask('stack'))
    hx, hy = at(-0.5 + 0.5625, 2 * inputs + 0.75)
    drag_down(hx, hy, (4, 8, 12, 16))
    check('a drag of the input handle adds an input',
          host.ask('conncount %d' % ruby) == '%d %d' % (inputs + 1, outputs),
          host.ask('conncount %d' % ruby))
    check('one action', int(host.ask('stack')) == stack + 1, host.ask('stack'))
    check('undo', host.ask('undo') == 'ok')
    check('the undo gives the saved stream back', read_bytes(save()) == read_bytes(before))

    # A snippet from the real menu: Down to the title, Down to the first snippet, Return.
    folder = os.path.join(home, '.local', 'share', 'Kestrune', 'Snippets')
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'a.txt'), 'w') as f:
        f.write('snippet = 1')
    code = host.ask('code %d' % ruby)
    before = save()
    stack = int(host.ask('stack'))
    bx, by = at(W - 1.3, 0.425)
    xdo('mousemove', '--window', host.editor, bx, by, 'click', 1)
    check('the snippets button opens the menu', wait_menu(host, '1'))
    xdo('key', '--delay', '30', 'Down', 'Down', 'Return')
    wait_menu(host, '0')
    now = host.ask('code %d' % ruby)
    expected = (code + '||' if code else '') + 'snippet = 1'
    check('the picked snippet is appended to the code', now == expected,
          '%r, not %r' % (now, expected))
    # The live editor opens over the code, the caret on the snippet's first line (a blank
    # line after the code's last).
    answer = host.ask('liveeditor %d' % ruby).split()
    first = code.count('|') + 2 if code else 0
    check('the live editor opens with the caret on the snippet',
          len(answer) == 2 and int(answer[1]) == first, ' '.join(answer))
    if len(answer) == 2:
        info = subprocess.run(['xwininfo', '-id', answer[0]], check=True, capture_output=True,
                              text=True).stdout
        check('xwininfo sees it shown', 'IsViewable' in info)
    # A click on empty space closes it, recording nothing more.
    xdo('mousemove', '--window', host.editor, 630, 470, 'click', 1)
    host.idle()
    check('a click outside closes it', host.ask('liveeditor %d' % ruby) == 'none',
          host.ask('liveeditor %d' % ruby))
    check('one action', int(host.ask('stack')) == stack + 1, host.ask('stack'))
    check('undo', host.ask('undo') == 'ok')
    check('the undo gives the code back', host.ask('code %d' % ruby) == code)
    check('and the saved stream', read_bytes(save()) == read_bytes(before))

    # The DLL's grip dragged two units down adds a row: an input and an output, two actions.
    inputs, outputs = (int(v) for v in host.ask('conncount %d' % dll).split())
    before = save()
    stack = int(host.ask('stack'))
    gx, gy = (int(v) for v in host.ask('grip %d' % dll).split())
    drag_down(gx, gy, (4, 8, 12, 17))
    check('a drag of the grip adds a row',
          host.ask('conncount %d' % dll) == '%d %d' % (inputs + 1, outputs + 1),
          host.ask('conncount %d' % dll))
    done = int(host.ask('stack')) - stack
    check('an input edit and its joined output edit', done == 2, str(done))
    for _ in range(done):
        check('undo', host.ask('undo') == 'ok')
    check('the undos give the saved stream back', read_bytes(save()) == read_bytes(before))


def wait_menu(host, shown):
    """Handles the host's events until a popup menu of the window is open ('1') or none is
    ('0'); False when that never came."""
    for _ in range(200):
        host.idle()
        if host.ask('menu') == shown:
            return True
    return False


def check_window_menus(host, save, read_bytes, reader):
    """A right click on a selected component opens its menu (104), whose Delete deletes it as
    one action; a right click on empty space opens the background menu (103), whose first
    recent row (the toolbox's row, inserted before) is placed at the click, selected."""
    before = save()
    count = int(host.ask('count'))
    stack = int(host.ask('stack'))
    x0, y0 = host.centre(0)
    xdo('mousemove', '--window', host.editor, x0, y0, 'click', 1)
    host.idle()
    check('a click selects the component', host.selection() == [0], str(host.selection()))
    xdo('click', 3)
    check('a right click on it opens a menu', wait_menu(host, '1'))
    menu = host.ask('windowmenu')
    check('the one-component menu, Delete first', menu.startswith('104 Delete|'), menu)
    xdo('key', '--delay', '30', 'Down', 'Return')
    check('Return closes it', wait_menu(host, '0'))
    check('its Delete removes the component', int(host.ask('count')) == count - 1,
          host.ask('count'))
    check('as one action', int(host.ask('stack')) == stack + 1, host.ask('stack'))
    check('undo', host.ask('undo') == 'ok')
    check('the undo brings it back', read_bytes(save()) == read_bytes(before))

    px, py = 600, 440
    xdo('mousemove', '--window', host.editor, px, py, 'click', 3)
    check('a right click on empty space opens a menu', wait_menu(host, '1'))
    menu = host.ask('windowmenu')
    check('the background menu', menu == '103 Favourites|Recent', menu)
    # Down to Favourites, Down to Recent, Right opens it on its first row, Return picks it.
    xdo('key', '--delay', '30', 'Down', 'Down', 'Right', 'Return')
    check('Return closes it', wait_menu(host, '0'))
    check('the recent row is placed', int(host.ask('count')) == count + 1, host.ask('count'))
    check('as one action', int(host.ask('stack')) == stack + 1, host.ask('stack'))
    check('and selected', host.selection() == [count], str(host.selection()))
    # The click's grid point (the view at the origin) is where the copy stands.
    zoom = int(host.ask('zoom'))
    placed = records(save(), reader).get('m/c%d' % count, {})
    check('at the click', (placed.get('x'), placed.get('y')) == (px // zoom, py // zoom),
          str(placed))
    check('undo', host.ask('undo') == 'ok')
    check('the undo takes it out again', read_bytes(save()) == read_bytes(before))


def check_toolbox_insert(host, save, read_bytes):
    """A press on a toolbox row makes it current; a double-click places a copy of its module
    in the schematic, selected, as one action that an undo takes back."""
    toolbox, rows = (int(v) for v in host.ask('toolbox').split())
    answer = host.ask('rowrect 0')
    check('the toolbox shows its row', rows == 1 and answer != 'none', answer)
    if answer == 'none':
        return
    x, y, w, h = (float(v) for v in answer.split())
    sx, sy, sw, sh = (float(v) for v in host.ask('starrect 0').split())
    for on in ('1', '0'):
        xdo('mousemove', '--window', toolbox, int(sx + sw / 2), int(sy + sh / 2), 'click', 1)
        host.idle()
        check('the star turns the favourite mark %s' % ('on' if on == '1' else 'off'),
              host.ask('favourite 0') == on, host.ask('favourite 0'))
    before = save()
    count = int(host.ask('count'))
    stack = int(host.ask('stack'))
    xdo('mousemove', '--window', toolbox, int(x + w / 2), int(y + h / 2), 'click', 1)
    host.idle()
    check('a click on a row places nothing', int(host.ask('count')) == count and
          int(host.ask('stack')) == stack)
    xdo('click', '--repeat', 2, '--delay', 60, 1)
    host.idle()
    check('a double-click places one copy of the row\'s module',
          int(host.ask('count')) == count + 1, host.ask('count'))
    check('as one action', int(host.ask('stack')) == stack + 1, host.ask('stack'))
    check('and selects it', host.selection() == [count], str(host.selection()))
    check('undo', host.ask('undo') == 'ok')
    check('the undo takes it out again', read_bytes(save()) == read_bytes(before))


def shown_rows(host):
    answer = host.ask('shown').split(' ', 1)
    return answer[1].split('|') if len(answer) > 1 else []


def click_rect(window, answer):
    x, y, w, h = (float(v) for v in answer.split()[:4])
    xdo('mousemove', '--window', window, int(x + w / 2), int(y + h / 2), 'click', 1)


def map_state(window):
    info = subprocess.run(['xwininfo', '-id', str(window)], check=True, capture_output=True,
                          text=True).stdout
    return [l.split(':', 1)[1].strip() for l in info.splitlines() if 'Map State' in l][0]


def check_toolbox_frame(host, save, read_bytes):
    """The toolbox frame: typing in the search bar narrows the rows, keys move the current
    row, a tag button and a kind button filter, the tag bar's show setting lays the frame out
    again, the add-tag entry tags a row, and a row dragged into the schematic makes its
    component there as one action."""
    frame, search, tagbar, pane, listwin = (int(v) for v in host.ask('toolboxframe').split()[:5])
    before_rows = shown_rows(host)
    for name, tag in (('Amp', 'gain'), ('Stereo_Amp', 'gain'), ('Clamp', 'limits'),
                      ('Filter', '')):
        host.ask('addrow %s %s' % (name, tag))
    host.ask('addprimitive 305')
    rows = shown_rows(host)
    primitive = [r for r in rows if r not in before_rows + ['Amp', 'Stereo Amp', 'Clamp',
                                                            'Filter']]
    check('the frame shows every row', len(rows) == len(before_rows) + 5 and
          len(primitive) == 1, str(rows))

    click_rect(search, host.ask('searchfield'))
    host.idle()
    xdo('type', '--delay', 40, 'amp')
    host.idle()
    check('typing "amp" narrows the rows, best first',
          shown_rows(host) == ['Amp', 'Clamp', 'Stereo Amp'], str(shown_rows(host)))
    check('into the search text', host.ask('filter').split('|')[0] == 'amp', host.ask('filter'))
    xdo('key', 'Down')
    host.idle()
    check('Down in the search field moves the current row', host.ask('current') == 'Clamp 1',
          host.ask('current'))
    xdo('key', 'Escape')
    host.idle()
    check('Escape clears the search', len(shown_rows(host)) == len(rows) and
          host.ask('filter').split('|')[0] == '', host.ask('filter'))

    buttons = []
    for i in range(40):
        answer = host.ask('tagbutton %d' % i)
        if answer == 'none':
            break
        buttons.append(answer)
    texts = [b.split(' ', 4)[4] for b in buttons]
    check('the tag bar has a button per tag and Clear', texts[-1] == 'Clear' and
          'gain' in texts and 'limits' in texts, str(texts))
    click_rect(tagbar, buttons[texts.index('limits')])
    host.idle()
    check('a tag button filters by its tag', shown_rows(host) == ['Clamp'], str(shown_rows(host)))
    check('the tag is selected', host.ask('filter').split('|')[1] == 'limits', host.ask('filter'))
    click_rect(tagbar, buttons[texts.index('gain')])
    host.idle()
    check('a second tag adds its rows', shown_rows(host) == ['Amp', 'Clamp', 'Stereo Amp'],
          str(shown_rows(host)))
    click_rect(tagbar, buttons[-1])
    host.idle()
    check('Clear shows every row again', len(shown_rows(host)) == len(rows), str(shown_rows(host)))

    click_rect(pane, host.ask('kindbutton 0'))
    host.idle()
    check('the Primitives button keeps the primitives', shown_rows(host) == primitive and
          host.ask('filter').split('|')[2] == '1', host.ask('filter'))
    click_rect(pane, host.ask('kindbutton 0'))
    host.idle()
    check('and again lets every row through', len(shown_rows(host)) == len(rows))

    width = float(host.ask('placement').split()[0])
    list_x = float(host.ask('toolboxframe').split()[5])
    check('the tag bar takes its width left of the list', width > 0 and list_x == width,
          '%s %s' % (width, list_x))
    check('hiding the tag bar lays the frame out', host.ask('showtagbar 0') == '0')
    host.idle()
    check('the tag bar is unmapped and the list starts at the left',
          map_state(tagbar) == 'IsUnMapped' and
          float(host.ask('toolboxframe').split()[5]) == 0, map_state(tagbar))
    check('showing it again', float(host.ask('showtagbar 1')) == width)
    host.idle()
    check('maps it again', map_state(tagbar) == 'IsViewable' and
          float(host.ask('toolboxframe').split()[5]) == width, map_state(tagbar))

    index = shown_rows(host).index('Filter')
    add = host.ask('addtagrect %d' % index)
    click_rect(listwin, add)
    host.idle()
    check('the add-tag button opens the tag entry', host.ask('tagentry') != 'none',
          '%s %s %s' % (add, host.ask('current'), host.ask('rowrect %d' % index)))
    xdo('type', '--delay', 40, 'fx')
    xdo('key', 'Return')
    host.idle()
    index = shown_rows(host).index('Filter')
    check('Return tags the row', host.ask('tags %d' % index) == 'fx' and
          host.ask('tagentry') == 'none', host.ask('tags %d' % index))
    check('and the tag bar gets its button',
          any(host.ask('tagbutton %d' % i).endswith(' fx') for i in range(len(buttons) + 1)))

    index = shown_rows(host).index(primitive[0])
    x, y, w, h = (float(v) for v in host.ask('rowrect %d' % index).split())
    before = save()
    count = int(host.ask('count'))
    stack = int(host.ask('stack'))
    xdo('mousemove', '--window', listwin, int(x + w / 2), int(y + h / 2), 'mousedown', 1)
    host.idle()
    xdo('mousemove', '--window', host.editor, 300, 200)
    host.idle()
    check('a row dragged into the schematic shows its component there',
          int(host.ask('count')) == count + 1 and host.ask('mode') == '2', host.ask('mode'))
    xdo('mousemove', '--window', host.editor, 340, 240)
    host.idle()
    xdo('mouseup', 1)
    host.idle()
    check('the release places it as one action', int(host.ask('count')) == count + 1 and
          int(host.ask('stack')) == stack + 1 and host.ask('mode') == '0',
          '%s %s' % (host.ask('count'), host.ask('stack')))
    check('of the row\'s type, selected', host.ask('typeid %d' % count) == '305' and
          host.selection() == [count], host.ask('typeid %d' % count))
    rx, ry, rw, rh = host.rect(count)
    check('where the pointer left it', abs(rx - 340) <= 16 and abs(ry - 240) <= 16,
          '%s %s' % (rx, ry))
    # Shift+Ctrl+T: the selection's kinds (the placed component's) become the rows and the
    # tag bar steps aside; again, every row and the tag bar come back.
    all_rows = shown_rows(host)
    width = float(host.ask('placement').split()[0])
    xdo('windowfocus', '--sync', host.editor)
    xdo('key', 'ctrl+shift+t')
    host.idle()
    kinds = shown_rows(host)
    check('Shift+Ctrl+T shows the selection\'s kinds as the rows',
          kinds == primitive and host.selection() == [count],
          '%s %s' % (kinds, host.selection()))
    check('and hides the tag bar', float(host.ask('placement').split()[0]) == 0 and
          map_state(tagbar) == 'IsUnMapped', host.ask('placement'))
    xdo('key', 'ctrl+shift+t')
    host.idle()
    check('again, every row comes back', shown_rows(host) == all_rows, str(shown_rows(host)))
    check('with the tag bar', float(host.ask('placement').split()[0]) == width and
          map_state(tagbar) == 'IsViewable', host.ask('placement'))
    check('undo', host.ask('undo') == 'ok')
    check('the undo takes it out again', read_bytes(save()) == read_bytes(before))
    xdo('mousemove', '--window', listwin, int(x + w / 2), int(y + h / 2), 'mousedown', 1)
    host.idle()
    xdo('mousemove', '--window', host.editor, 300, 200)
    host.idle()
    xdo('mousemove', '--window', frame, 100, 500, 'mouseup', 1)
    host.idle()
    check('a release outside the schematic takes it back', int(host.ask('count')) == count and
          int(host.ask('stack')) == stack, host.ask('count'))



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
    part = argv[4] if len(argv) > 4 else 'gestures'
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

    if part == 'bodies':
        check_bodies(host, save, read_bytes, home)
        host.close()
        return 1 if failures else 0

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
    check_toolbox_insert(host, save, read_bytes)
    check_toolbox_frame(host, save, read_bytes)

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
    # A plain letter that is no primitive's shortcut (h) reaches the 210 component as it is.
    count = int(host.ask('count'))
    xdo('key', 'h')
    host.idle()
    key, repeat, flags = (int(v) for v in host.ask('lastkey').split())
    check('a 210 component sees a plain h', (key, repeat, flags & 0xFF) == (72, 1, 35),
          '%d %d %s' % (key, repeat, hex(flags)))
    check('which creates nothing', int(host.ask('count')) == count, host.ask('count'))

    # Shift+Ctrl+Alt+T opens the trigger-limit dialog: its box shows the limited mode (the
    # default 1000); unchecked and OK, the engine's limit is 1; Cancel changes nothing.
    xdo('key', 'shift+ctrl+alt+t')
    host.idle()
    dialog = front_dialog(host)
    check('Shift+Ctrl+Alt+T opens the trigger-limit dialog',
          dialog is not None and dialog[1] == 'Trigger Limit', str(dialog))
    if dialog is not None:
        check('its box shows the limited mode', host.ask('checked 7301') == '1' and
              host.ask('triggerlimit') == '1000', host.ask('triggerlimit'))
        click_control(host, dialog[0], 7301)
        click_control(host, dialog[0], IDOK)
        check('OK hands the unlimited mode to the engine', front_dialog(host) is None and
              host.ask('triggerlimit') == '1', host.ask('triggerlimit'))
        xdo('windowfocus', '--sync', host.editor, 'key', 'shift+ctrl+alt+t')
        host.idle()
        dialog = front_dialog(host)
        check('the box is clear now', dialog is not None and host.ask('checked 7301') == '0')
        if dialog is not None:
            click_control(host, dialog[0], 7301)
            click_control(host, dialog[0], IDCANCEL)
            check('Cancel changes nothing', front_dialog(host) is None and
                  host.ask('triggerlimit') == '1', host.ask('triggerlimit'))
        xdo('windowfocus', '--sync', host.editor)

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

    # After the toolbox checks: the toolbox's row is a recent row by now.
    check_window_menus(host, save, read_bytes, reader)
    check_hotkeys(host)
    check_export_dialogs(host, tmp)

    check_info_pane(host)

    # + zooms in.
    xdo('windowfocus', '--sync', host.editor)
    xdo('key', 'plus')
    host.idle()
    check('+ zooms in', host.ask('zoom') == '9', host.ask('zoom'))
    host.close()
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
