#!/usr/bin/python3
"""The page's icons, drawn from the camera's own display:

    make_icons.py RUNNER FOLDER

RUNNER (the native headless runner) draws the calculator's first screen; the square of its
diagram round the angle of view's apex, scaled to 192 and 512 pixels, becomes
FOLDER/icon-192.png and FOLDER/icon-512.png, the icons the page's manifest names.
"""

import os
import subprocess
import sys
import tempfile

from PIL import Image

SIZES = [192, 512]

# On the first screen the diagram holds no text below its fourth row of text cells (48 pixels
# each, the distance's the last) down to its apex, where the settings line's box begins.
SQUARE_TOP = 4 * 48
SQUARE_BOTTOM = 380


def icon_square(screen):
    """The square of the diagram whose foot is the apex in the middle of the screen: the angle
    of view over the zones of sharpness and the subject's line, without a letter."""
    side = SQUARE_BOTTOM - SQUARE_TOP
    left = (screen.size[0] - side) // 2
    return screen.crop((left, SQUARE_TOP, left + side, SQUARE_BOTTOM))


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: make_icons.py RUNNER FOLDER')
    runner, folder = sys.argv[1:]
    with tempfile.TemporaryDirectory() as work:
        shot = os.path.join(work, 'first-screen.png')
        subprocess.run([runner, '--keys', 'none', '--screenshot', shot], check=True, timeout=60,
                       stdout=subprocess.DEVNULL)
        with Image.open(shot) as screen:
            square = icon_square(screen.convert('RGB'))
    for size in SIZES:
        square.resize((size, size), Image.LANCZOS).save(os.path.join(folder, 'icon-%d.png' % size),
                                                        optimize=True)


if __name__ == '__main__':
    main()
