#!/usr/bin/python3
"""Whether an X window shows a picture: xwd's dump of the window and ImageMagick's import of
it against a PNG (PIL reads it), pixel for pixel, as the gesture driver compares them.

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
from drive import picture_difference  # noqa: E402


def main(argv):
    from PIL import Image
    image = Image.open(argv[2]).convert('RGB')
    window = int(argv[1], 0)
    deadline = time.monotonic() + 20
    while True:
        why = picture_difference(window, image)
        if not why:
            return 0
        if time.monotonic() > deadline:
            print(why)
            return 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
