#!/usr/bin/python3
"""Whether an X window shows a picture: xwd's dump of the window against a PNG (PIL reads it),
pixel for pixel. The dump is read by the gesture driver's reader.

Use: same_picture.py WINDOW PNG
The window may still be painting: it is read again until it is equal, for up to 20 s. Exits 0
when they are equal, else 1 saying how they last differed.
"""
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..',
                                'editor_gestures'))
from drive import xwd_pixels  # noqa: E402


def difference(window, image):
    """How the window differs from the image, '' when it does not."""
    width, height, rows = xwd_pixels(window)
    if image.size != (width, height):
        return 'sizes %s and %s' % (image.size, (width, height))
    pixels = image.load()
    differ = [(x, y) for y in range(height) for x in range(width) if pixels[x, y] != rows[y][x]]
    if not differ:
        return ''
    x, y = differ[0]
    return '%d pixels differ, the first at (%d, %d): %s, not %s' % (
        len(differ), x, y, rows[y][x], pixels[x, y])


def main(argv):
    from PIL import Image
    image = Image.open(argv[2]).convert('RGB')
    window = int(argv[1], 0)
    deadline = time.monotonic() + 20
    while True:
        why = difference(window, image)
        if not why:
            return 0
        if time.monotonic() > deadline:
            print(why)
            return 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
