#!/usr/bin/python3
"""The web page in a real headless Chromium, against the native headless runner.

    page_test.py --runner build/sim/lumivard [--page build-web] [--built] [unittest options and case names]
    page_test.py --list

The page is the one built in build-web/, or in the folder --page names; it is first brought up
to date there by scripts/build-web.sh, on the native build the runner belongs to, unless --built
says it is already (as CTest's web_page_build has made it). It is served by scripts/serve-web.sh. Each
case presses the window's keys, clicks or taps the page's buttons or drops files on it, and
compares the canvas with the native runner's screenshot, and the page's trace with the native
runner's trace, for the same key script and card. The cases come in classes of a few, each
class in a browser of its own; --list names the classes, one a line, which CTest runs side by
side (web_page.Photos, ...). A failure names its case, and its row where a case is a table.
"""

import argparse
import base64
import io
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
import urllib.parse
import urllib.request

from PIL import Image
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import page_driver
from page_driver import DESKTOP, PHONE, SOURCE

PHOTOS = os.path.join(SOURCE, 'tests', 'fixtures', 'photos')
WEB = os.path.join(SOURCE, 'web')
RUNNER = None  # the native runner, from the command line
RECORDED = None  # what the window recorded and drew (tests/session_e2e.cpp), from the command line
PAGE = page_driver.PAGE_BUILD  # the folder the page is built in, from the command line

# Every native run gets the trace limit every runner a test starts gets (testkit/bounds.h): a
# program that loops would otherwise write gigabytes of trace before the timeout.
with open(os.path.join(SOURCE, 'testkit', 'bounds.h'), encoding='utf-8') as bounds:
    TRACE_LIMIT = re.search(r'TraceLimitBytes = (\d+);', bounds.read()).group(1)


def run_native(keys, card=None, model=None, language=None):
    """The native runner's trace lines and RGB pixels for a key script."""
    with tempfile.TemporaryDirectory() as folder:
        trace = os.path.join(folder, 'trace.txt')
        shot = os.path.join(folder, 'shot.png')
        command = [RUNNER, '--keys', keys, '--trace', trace, '--trace-limit', TRACE_LIMIT, '--screenshot', shot]
        if card is not None:
            command += ['--card', card]
        if model is not None:
            command += ['--model', model]
        if language is not None:
            command += ['--language', language]
        subprocess.run(command, check=True, timeout=60)
        with open(trace, encoding='utf-8') as lines:
            trace_lines = lines.read().splitlines()
        with Image.open(shot) as picture:
            return trace_lines, picture.convert('RGB').tobytes()


def passes_of(trace):
    """The trace's passes, each from its input poll on; the start-up's lines are left out."""
    passes = []
    for line in trace:
        if line.startswith('HostPollInput'):
            passes.append([])
        if passes:
            passes[-1].append(line)
    return passes


def drawn_texts(trace):
    return [line for line in trace if line.startswith('HostDrawText')]


def unquoted(quoted):
    """The text of one of the trace's quoted strings ("...", with \\", \\\\ and \\xNN)."""
    return re.sub(r'\\(x([0-9A-F]{2})|.)', lambda escape: chr(int(escape.group(2), 16)) if escape.group(2)
                  else escape.group(1), quoted[1:-1])


def screen_texts(trace):
    """The texts on the display after the trace's last drawing, as a reader is told them: those
    drawn since the screen was last cleared, in the order drawn, their blanks run together."""
    drawing, shown = [], []
    for line in trace:
        if line.startswith(('HostClearScreen', 'HostInitScreen')):
            drawing = []
        elif line.startswith('HostDrawText'):
            drawing.append(' '.join(unquoted(line.split(' ', 5)[5]).split()))
        elif line.startswith('HostRefresh'):
            shown = [text for text in drawing if text]
    return shown


def photo_paths():
    return sorted(os.path.join(PHOTOS, name) for name in os.listdir(PHOTOS)
                  if name.lower().endswith('.jpg'))


def read(path):
    with open(path, 'rb') as file:
        return file.read()


def card_of(photos, folder):
    """A card folder that holds the photos (bytes) as the page numbers them."""
    photo_folder = os.path.join(folder, 'DCIM', '100CANON')
    os.makedirs(photo_folder)
    for number, photo in enumerate(photos, 1):
        with open(os.path.join(photo_folder, 'IMG_%04d.JPG' % number), 'wb') as file:
            file.write(photo)
    return folder


# The photo values the browser prints, as the page's line names them.
ValueNames = ['focal length', 'F-number', 'subject distance']


def shot_values(texts):
    """The focal length, F-number and distance of the browser's "f=... F/... ...m" line."""
    line = next(text for text in texts if '"f=' in text)
    found = re.search(r'"f=([0-9.]+)mm F/([0-9.]+) +([0-9.]+)m"', line)
    if found is None:
        raise AssertionError('no shot line in ' + line)
    return found.groups()


def listed(names):
    return ', '.join(names[:-1]) + ' or ' + names[-1] if len(names) > 1 else names[0]


def sample_photo(name):
    """A photo of the sample card that the native build beside the runner made."""
    build = os.path.dirname(os.path.dirname(RUNNER))
    return read(os.path.join(build, 'sample-card', 'DCIM', '100CANON', name))


def photo_pointing_at(tiff_offset):
    """A photo in the camera's first bytes (SOI, the Exif APP1 segment, Intel order) whose
    IFD0 holds a focal length and the Exif IFD pointer, both at `tiff_offset`: the reader
    seeks 12 bytes further into the file for each."""
    ifd0 = (struct.pack('<H', 2) + struct.pack('<HHII', 0x920A, 5, 1, tiff_offset) +
            struct.pack('<HHII', 0x8769, 4, 1, tiff_offset) + struct.pack('<I', 0))
    app1 = b'Exif\0\0' + b'II*\0' + struct.pack('<I', 8) + ifd0
    return b'\xFF\xD8\xFF\xE1' + struct.pack('>H', len(app1) + 2) + app1 + b'\xFF\xD9'


class PageCase(unittest.TestCase):
    """A browser of its own on the served page, for the cases of one class."""

    @classmethod
    def setUpClass(cls):
        cls.page = page_driver.Page(PAGE)

    @classmethod
    def tearDownClass(cls):
        cls.page.close()

    def setUp(self):
        self.expected_errors = None

    def tearDown(self):
        # Whatever a case did, the page wrote no error to the console (but those it expected).
        errors = self.page.console_errors()
        if self.expected_errors is None:
            self.assertEqual(errors, [])
        else:
            self.assertTrue(errors and all(self.expected_errors in error for error in errors), errors)

    def load(self, query='', keep=False):
        self.page.open(query, keep=keep)

    def act(self, steps):
        self.page.act(steps)

    def js(self, script, *arguments):
        return self.page.js(script, *arguments)

    def canvas(self):
        pixels, size = self.page.canvas()
        self.assertEqual(size, (720, 480))
        return pixels

    def passes(self):
        return self.js('return lumivard.passes()')

    def assertSamePixels(self, page, native):
        self.assertEqual(len(page), len(native))
        differing = sum(1 for i in range(0, len(page), 3) if page[i:i + 3] != native[i:i + 3])
        self.assertEqual(differing, 0, '%d pixels differ from the native runner\'s' % differing)

    def assertShowsNative(self, keys, **native):
        """The canvas is the native runner's after its first, empty pass and `keys`."""
        _, pixels = run_native('none,' + keys if keys else 'none', **native)
        self.assertSamePixels(self.canvas(), pixels)


# ---------------------------------------------------------------------------------------------
# The screens, each against the native runner: (what, the page's address settings, steps on the
# page, the native runner's key script after its first, empty pass, its model and language,
# whether the traces are the same: a language changed after the first pass leaves the first
# pass's lines apart).
SCREENS = [
    ('calculator at the start', '', [], '', None, None, True),
    ('calculator at the long end', '',
     ['key:up*8', 'key:right', 'key:up*3', 'key:right', 'key:up*26'],
     'up*8,right,up*3,right,up*26', None, None, True),
    ('an unknown model', 'model=0x3070', ['click:right*2', 'click:down*4'],
     'right,right,down*4', '0x3070', None, True),
    # A model chosen on the page starts the program again, as on another camera.
    ('model chosen on the page', '', ['select:model=12465', 'key:right', 'key:up*6'],
     'right,up*6', '0x30B1', None, True),
    ('help', '', ['click:set'], 'set', None, None, True),
    ('browser on the sample card', '', ['key:disp'], 'disp', None, None, True),
    ('browser, five photos up', '', ['click:disp', 'key:up*2', 'click:up*3'],
     'disp,up*5', None, None, True),
    ('calculator with the distance of a photo', '', ['key:disp', 'key:down', 'key:disp'],
     'disp,down,disp', None, None, True),
]

# The same for the languages.
LANGUAGE_SCREENS = [
    ('help in Russian from the address', 'language=11', ['key:set'], 'set', None, '11', True),
    ('help in Russian from a hex code', 'language=0x10B', ['key:set'], 'set', None, '0x10B', True),
    ('help in Russian after L', '', ['key:language', 'click:set'], 'set', None, '11', False),
    ('help in Russian from the selector', '', ['select:language=11', 'key:set'],
     'set', None, '11', False),
    ('English after L from Russian', 'language=11', ['key:language', 'key:set'],
     'set', None, '0', False),
    # Any code whose low byte is 11 is Russian, so L makes it English.
    ('English after L from 0x10B', 'language=0x10B', ['key:language', 'key:set'],
     'set', None, '0', False),
    ('Russian again after L twice', 'language=11', ['key:language*2', 'click:set'],
     'set', None, '11', True),
]


class ScreenCase(PageCase):
    """Rows of a table of screens, each a case of its own (test_ and the row's name)."""

    def check_screen(self, query, steps, keys, model, language, same_trace):
        self.load(query)
        self.act(steps)
        page_pixels = self.canvas()
        self.act(['key:menu'])
        page_trace = self.page.trace()
        native_trace, native_pixels = run_native('none,' + keys if keys else 'none',
                                                 model=model, language=language)
        self.assertSamePixels(page_pixels, native_pixels)
        if same_trace:
            self.assertEqual(page_trace, native_trace)
        else:
            self.assertEqual(passes_of(page_trace)[1:], passes_of(native_trace)[1:])


class Screens(ScreenCase):
    rows = SCREENS


class LanguageScreens(ScreenCase):
    rows = LANGUAGE_SCREENS


def _screen_case(row):
    return lambda self: self.check_screen(*row[1:])


for _class in (Screens, LanguageScreens):
    for _row in _class.rows:
        setattr(_class, 'test_' + re.sub(r'[^a-z0-9]+', '_', _row[0].lower()).strip('_'), _screen_case(_row))


# ---------------------------------------------------------------------------------------------
class Photos(PageCase):
    """Photos put on the card, and the line that says what became of them."""

    def test_photos_chosen_and_dropped_show_the_native_runner_s_values(self):
        photos = photo_paths()
        self.assertGreaterEqual(len(photos), 3)
        self.load()
        # The first two chosen with the file chooser, the rest dropped on the page: numbered on.
        chooser = self.page.element('photos')
        chooser.send_keys('\n'.join(photos[:2]))
        names = [os.path.basename(path) for path in photos]
        self.assertTrue(self.page.message().startswith(
            'Added %s \u2192 IMG_0001.JPG, %s \u2192 IMG_0002.JPG; [disp] to the browser shows them.'
            % tuple(names[:2])), self.page.message())
        dropped = [(os.path.basename(path), read(path)) for path in photos[2:]]
        mapping = ', '.join('%s \u2192 IMG_%04d.JPG' % (name, number)
                            for number, name in enumerate(names[2:], 3))
        self.assertTrue(self.page.drop(dropped).startswith('Added ' + mapping + ';'), self.page.message())
        walk = ['disp'] + ['up'] * len(photos)
        self.act(['key:' + key for key in walk] + ['key:menu'])
        page_trace = self.page.trace()
        with tempfile.TemporaryDirectory() as folder:
            native_trace, _ = run_native('none,' + ','.join(walk),
                                         card=card_of([read(path) for path in photos], folder))
        shown = drawn_texts(native_trace)
        # Every photo's path was on the screen, and its values under it.
        for number in range(1, len(photos) + 1):
            self.assertTrue(any('IMG_%04d.JPG' % number in line.upper() for line in shown), number)
        self.assertEqual(drawn_texts(page_trace), shown)
        self.assertEqual(page_trace, native_trace)

    def test_the_line_names_photos_whose_values_the_camera_takes_from_the_previous_one(self):
        # Which values a photo gives the camera, the native runner tells: shown after two photos
        # that differ in all three values, a value of the photo's looks the same both times
        # exactly when the photo gives it.
        before = [sample_photo('IMG_0101.JPG'), sample_photo('IMG_0102.JPG')]
        values = [shot_values(self.shown_after([photo], 'disp')) for photo in before]
        self.assertTrue(all(a != b for a, b in zip(*values)), values)
        cases = [(os.path.basename(path), read(path)) for path in photo_paths()]
        cases += [('cut short.jpg', sample_photo('IMG_0104.JPG')[:200]),
                  ('my holiday.jpg', sample_photo('IMG_0104.JPG'))]
        self.load()
        for name, photo in cases:
            with self.subTest(name):
                self.page.remove_photos()
                line = self.page.drop([('first.jpg', before[0]), (name, photo)])
                self.assertTrue(line.startswith('Added first.jpg \u2192 IMG_0001.JPG, %s \u2192 IMG_0002.JPG; '
                                                '[disp] to the browser shows them.' % name), line)
                shown = [shot_values(self.shown_after([first, photo], 'disp,up,down')) for first in before]
                missing = [value for value, a, b in zip(ValueNames, *shown) if a != b]
                if missing:
                    self.assertIn(' Not in the camera\'s layout: IMG_0002.JPG (no %s); the camera shows the '
                                  'previous photo\'s values for it.' % listed(missing), line)
                else:
                    self.assertNotIn('layout', line)

    def shown_after(self, photos, keys):
        """The texts of the native runner's last drawing, on a card of `photos`."""
        with tempfile.TemporaryDirectory() as folder:
            trace, _ = run_native('none,' + keys, card=card_of(photos, folder))
        return [texts for texts in map(drawn_texts, passes_of(trace)) if texts][-1]

    def test_files_that_are_no_photos_are_named_in_one_line(self):
        self.load()
        jpeg = read(photo_paths()[0])
        cases = [
            ('a text file', [('notes.txt', b'f=16.40mm F/5.6\n')],
             'Not used as photos: notes.txt (not a JPEG).'),
            ('a JPEG name on something else', [('IMG_0001.JPG', b'\x89PNG\r\n\x1a\n')],
             'Not used as photos: IMG_0001.JPG (not a JPEG).'),
            ('an empty file', [('empty.jpg', b'')], 'Not used as photos: empty.jpg (not a JPEG).'),
            # A JPEG starts with its start-of-image marker and the next segment's marker byte:
            # two bytes are not enough, nor two followed by something else.
            ('the first two bytes of a JPEG', [('short.jpg', b'\xFF\xD8')],
             'Not used as photos: short.jpg (not a JPEG).'),
            ('a start of image without a segment after it', [('start.jpg', b'\xFF\xD8\x00\xE1')],
             'Not used as photos: start.jpg (not a JPEG).'),
            ('one good among bad ones', [('a.txt', b'text'), ('photo.jpg', jpeg), ('b.gif', b'GIF89a')],
             'Added photo.jpg \u2192 IMG_0001.JPG; [disp] to the browser shows it. '
             'Not used as photos: a.txt (not a JPEG), b.gif (not a JPEG).'),
        ]
        for what, files, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.page.drop(files), expected)
        with self.subTest('a file too large, and one of exactly the largest size'):
            self.assertEqual(self.page.drop_generated([('huge.jpg', 32 * 1024 * 1024 + 1)]),
                             'Not used as photos: huge.jpg (too large: over 32 MB).')
            self.assertTrue(self.page.drop_generated([('largest.jpg', 32 * 1024 * 1024)]).startswith(
                'Added largest.jpg \u2192 IMG_0002.JPG;'), self.page.message())
        with self.subTest('the line stays one line, and shows whole when clicked'):
            many = [('file%02d.txt' % n, b'x') for n in range(40)]
            self.assertTrue(self.page.drop(many).startswith('Not used as photos: file00.txt (not a JPEG)'))
            measure = ("const m = document.getElementById('message');"
                       "return [m.getBoundingClientRect().height, parseFloat(getComputedStyle(m).lineHeight)];")
            height, line = self.js(measure)
            self.assertLess(height, 1.5 * line)
            self.page.element('message').click()
            height, line = self.js(measure)
            self.assertGreater(height, 1.5 * line)
        with self.subTest('only the photos are on the card'):
            self.act(['key:disp', 'key:menu'])
            shown = drawn_texts(self.page.trace())
            self.assertTrue(any('IMG_0002.JPG' in line.upper() for line in shown))
            self.assertFalse(any('IMG_0003.JPG' in line.upper() for line in shown))

    def remove_label(self):
        return self.page.element('remove-photos').text

    def test_photos_stay_across_reloads_until_removed(self):
        paths = photo_paths()[:3]
        names = [os.path.basename(path) for path in paths]
        self.load()
        self.assertEqual(self.remove_label(), 'No photos to remove')
        self.page.drop([(names[0], read(paths[0]))])
        self.assertEqual(self.remove_label(), 'Remove the photo you added')
        self.page.drop([(names[1], read(paths[1]))])
        self.assertEqual(self.remove_label(), 'Remove the 2 photos you added')
        walk = ['disp', 'up', 'up', 'up']
        with self.subTest('back after a reload, as they were'):
            self.load(keep=True)
            self.assertTrue(self.page.message().startswith(
                'Kept from your last visit: %s \u2192 IMG_0001.JPG, %s \u2192 IMG_0002.JPG; [disp] to the browser '
                'shows them.' % tuple(names[:2])), self.page.message())
            self.assertEqual(self.remove_label(), 'Remove the 2 photos you added')
            self.act(['key:' + key for key in walk] + ['key:menu'])
            with tempfile.TemporaryDirectory() as folder:
                native_trace, _ = run_native('none,' + ','.join(walk), card=card_of([read(path) for path in paths[:2]],
                                                                                    folder))
            self.assertEqual(self.page.trace(), native_trace)
        with self.subTest('the next photo numbered on, and kept too'):
            self.assertTrue(self.page.drop([(names[2], read(paths[2]))]).startswith(
                'Added %s \u2192 IMG_0003.JPG;' % names[2]), self.page.message())
            self.load(keep=True)
            self.assertIn(', %s \u2192 IMG_0003.JPG;' % names[2], self.page.message())
        with self.subTest('the line of the address first'):
            self.load('model=abc', keep=True)
            pattern = r'^Ignored \?model=abc: .* Kept from your last visit: '
            self.assertRegex(self.page.message_matching(pattern), pattern)
        with self.subTest('removed'):
            self.assertEqual(self.page.remove_photos(),
                             'Removed the 3 photos you added, from the card and from the browser; the sample '
                             'card is in the camera, [disp] to the browser shows it.')
            self.assertEqual(self.remove_label(), 'No photos to remove')
            self.load(keep=True)
            self.assertEqual(self.page.message(timeout=1), '')
            self.act(['key:disp'])
            self.assertShowsNative('disp')
        with self.subTest('nothing to remove'):
            self.assertEqual(self.page.remove_photos(),
                             'No photos of yours to remove: the sample card is in the camera.')

    def test_kept_photos_keep_to_the_card_s_limit_and_stay_kept_when_it_refuses_them(self):
        self.load()
        self.page.drop_generated([('a.jpg', 40000), ('b.jpg', 40000)])
        self.load('cardlimit=50000', keep=True)
        self.assertEqual(self.page.message(),
                         'Kept from your last visit: a.jpg \u2192 IMG_0001.JPG; [disp] to the browser shows it. '
                         'Not in the camera\'s layout: IMG_0001.JPG (no focal length, F-number or subject '
                         'distance); the camera shows the previous photo\'s values for it. Not used as photos: '
                         'b.jpg (the card would hold more than 50000 bytes, the most the page keeps).')
        # The one the card did not take is still the user's to remove, and counts against the
        # card's limit: the browser keeps no more than the card may hold.
        self.assertEqual(self.remove_label(), 'Remove the 2 photos you added')
        self.assertEqual(self.page.drop_generated([('c.jpg', 1000)]),
                         'Not used as photos: c.jpg (the card would hold more than 50000 bytes, the most the page '
                         'keeps).')
        self.load(keep=True)
        self.assertTrue(self.page.message().startswith(
            'Kept from your last visit: a.jpg \u2192 IMG_0001.JPG, b.jpg \u2192 IMG_0002.JPG;'), self.page.message())

    def test_a_photo_the_browser_cannot_keep_is_said_and_stays_on_the_card(self):
        origin = self.page.server.url.rstrip('/')
        self.load()
        self.addCleanup(self.page.cdp, 'Storage.overrideQuotaForOrigin', {'origin': origin})
        self.page.cdp('Storage.overrideQuotaForOrigin', {'origin': origin, 'quotaSize': 200000})
        self.assertEqual(self.page.drop_generated([('big.jpg', 1000000)]).split(' Not kept')[1],
                         ' for your next visit: IMG_0001.JPG (the browser\'s storage for the page is full); it '
                         'stays on the card while the page is open.')
        self.act(['key:disp', 'key:menu'])
        self.assertIn('IMG_0001.JPG', ' '.join(drawn_texts(self.page.trace())).upper())
        self.page.drop_generated([('small.jpg', 1000)])
        self.assertNotIn('Not kept', self.page.message())
        self.load(keep=True)
        self.assertTrue(self.page.message().startswith('Kept from your last visit: small.jpg \u2192 IMG_0001.JPG;'),
                        self.page.message())

    def test_sample_card_comes_back(self):
        self.load()
        self.page.drop([('photo.jpg', read(photo_paths()[0]))])
        self.page.remove_photos()
        self.act(['key:disp'])
        self.assertShowsNative('disp')

# ---------------------------------------------------------------------------------------------
class Card(PageCase):
    """The card as the page keeps it: its reads at every offset, its size, its photos' count."""

    def test_a_read_past_2_gib_gives_0_bytes_as_on_the_desktop(self):
        # (TIFF offset of the focal length and of the Exif IFD): below 2 GiB, at it, past it, and
        # so near 4 GiB that the 32-bit position is almost used up.
        offsets = [0x7FFFFFF0, 0x80000000 - 12, 0x80000000, 0xC0000000, 0xFFFFFFF0 - 12]
        photos = [photo_pointing_at(offset) for offset in offsets]
        self.load()
        self.page.drop([('far%d.jpg' % number, photo) for number, photo in enumerate(photos)])
        walk = ['disp'] + ['up'] * len(photos)
        self.act(['key:' + key for key in walk] + ['key:menu'])
        page_trace = self.page.trace()
        with tempfile.TemporaryDirectory() as folder:
            native_trace, _ = run_native('none,' + ','.join(walk), card=card_of(photos, folder))
        # Natively, each read at a far offset gives 0 bytes.
        for offset in offsets:
            at = [n for n, line in enumerate(native_trace)
                  if re.fullmatch(r'DosSeek \d+ %d -> 0' % (offset + 12), line)]
            self.assertTrue(at, offset)
            self.assertTrue(all(re.fullmatch(r'DosRead \d+ \d+ -> 0', native_trace[n + 1]) for n in at),
                            [native_trace[n + 1] for n in at])
        self.assertEqual([line for line in page_trace if line.startswith(('DosSeek', 'DosRead'))],
                         [line for line in native_trace if line.startswith(('DosSeek', 'DosRead'))])
        self.assertEqual(page_trace, native_trace)

    def test_more_photos_than_the_list_holds_are_said_and_listed_as_on_the_desktop(self):
        self.load()
        count = 300
        line = self.page.drop_generated([('p%03d.jpg' % n, 3) for n in range(count)])
        self.assertIn('p299.jpg \u2192 IMG_0300.JPG;', line)
        self.assertIn('The card holds 300 photos: the camera lists the first 250 '
                      '(IMG_0001.JPG to IMG_0250.JPG).', line)
        self.act(['key:disp', 'key:down', 'key:menu'])
        page_trace = self.page.trace()
        with tempfile.TemporaryDirectory() as folder:
            native_trace, _ = run_native('none,disp,down', card=card_of([b'\xFF\xD8\xFF'] * count, folder))
        self.assertIn('IMG_0250.JPG', ' '.join(drawn_texts(native_trace)).upper())
        self.assertNotIn('IMG_0251.JPG', ' '.join(drawn_texts(native_trace)).upper())
        self.assertEqual(page_trace, native_trace)

    def test_the_list_s_note_starts_past_its_last_place(self):
        # 250 photos fill the camera's list and need no note; the 251st does.
        for count, note in [(250, False), (251, True)]:
            with self.subTest(count):
                self.load()
                line = self.page.drop_generated([('p%03d.jpg' % n, 3) for n in range(count)])
                self.assertTrue('p%03d.jpg \u2192 IMG_%04d.JPG;' % (count - 1, count) in line, line[-300:])
                self.assertEqual('The card holds' in line, note, line[-300:])

    def test_the_card_takes_photos_up_to_the_last_image_number(self):
        # IMG_9999.JPG is the last name the camera gives; a photo after it has none.
        self.load()
        line = self.page.drop_generated([('p%04d.jpg' % n, 3) for n in range(1, 10001)], timeout=120)
        # The line names ten thousand files: a failure shows only its end.
        self.assertTrue('p9999.jpg \u2192 IMG_9999.JPG;' in line, line[-300:])
        self.assertFalse('p10000.jpg \u2192' in line, line[-300:])
        self.assertTrue(line.endswith('Not used as photos: p10000.jpg (the card is full).'), line[-300:])
        self.assertEqual(self.page.drop_generated([('more.jpg', 3)]),
                         'Not used as photos: more.jpg (the card is full).')

    def heap_bytes(self):
        """The bytes the page's array buffers hold (where files' bytes live), after a collection."""
        self.page.cdp('HeapProfiler.collectGarbage')
        return self.page.cdp('Runtime.getHeapUsage')['backingStorageSize']

    def test_a_photo_costs_the_page_its_size_once(self):
        self.load()
        self.page.cdp('HeapProfiler.enable')
        size = 31 * 1024 * 1024
        base = self.heap_bytes()
        held = [base]
        for number in range(1, 4):
            self.assertEqual(self.page.drop_generated([('big.jpg', size)]).split(';')[0],
                             'Added big.jpg \u2192 IMG_%04d.JPG' % number)
            held.append(self.heap_bytes())
        for before, after in zip(held, held[1:]):
            self.assertGreater(after - before, 0.9 * size, held)
            self.assertLess(after - before, 1.2 * size, held)
        self.assertEqual(self.js('return lumivard.cardBytes()'), 3 * size)
        # Kept by the browser, they cost the page as much again, once, when they come back.
        self.load(keep=True)
        self.assertTrue(self.page.message().startswith('Kept from your last visit: '))
        self.page.cdp('HeapProfiler.enable')
        self.assertGreater(self.heap_bytes() - base, 0.9 * 3 * size)
        self.assertLess(self.heap_bytes() - base, 1.2 * 3 * size)
        # The sample card back, the photos are let go.
        self.page.remove_photos()
        self.assertLess(self.heap_bytes() - base, 0.2 * size)

    def test_a_card_over_the_limit_is_refused_with_a_line(self):
        cases = [
            # (the address's limit, files dropped one after the other, the lines)
            ('cardlimit=100000', [[('a.jpg', 40000), ('b.jpg', 40000)], [('c.jpg', 40000), ('d.jpg', 20000)]],
             ['Added a.jpg \u2192 IMG_0001.JPG, b.jpg \u2192 IMG_0002.JPG;',
              'Added d.jpg \u2192 IMG_0003.JPG; [disp] to the browser shows it. Not in the camera\'s layout: '
              'IMG_0003.JPG (no focal length, F-number or subject distance); the camera shows the previous '
              'photo\'s values for it. Not used as photos: c.jpg (the card would hold more than 100000 bytes, '
              'the most the page keeps).']),
        ]
        for query, drops, lines in cases:
            with self.subTest(query):
                self.load(query)
                for files, line in zip(drops, lines):
                    self.assertTrue(self.page.drop_generated(files).startswith(line), self.page.message())
                # The sample card back, the room is there again.
                self.page.remove_photos()
                self.assertTrue(self.page.drop_generated([('e.jpg', 90000)]).startswith(
                    'Added e.jpg \u2192 IMG_0001.JPG;'), self.page.message())
        with self.subTest('the limit is 1 GiB, and the address cannot raise it'):
            self.load('cardlimit=2000000000')
            self.assertEqual(self.page.message(), 'Ignored ?cardlimit=2000000000: the card\'s limit is a '
                                                  'number of bytes below 1 GiB.')


# ---------------------------------------------------------------------------------------------
class Program(PageCase):
    """The program's run in the page: its start, its end, its idle, and a page that cannot run it."""

    def test_menu_ends_the_program_and_it_starts_again(self):
        for ending in ['click:menu', 'key:menu', 'key:escape']:
            with self.subTest(ending):
                self.load()
                self.act(['key:set', ending])
                self.assertFalse(self.js('return lumivard.running()'))
                ended = self.page.element('ended')
                self.assertTrue(ended.is_displayed())
                # By mouse or by key, the focus is on the way back.
                self.assertEqual(self.js('return document.activeElement.id'), 'restart')
                passes = self.passes()
                self.act(['key:disp', 'click:up'])  # nothing runs once the program has ended
                self.assertEqual(self.passes(), passes)
                ActionChains(self.page.browser).send_keys(Keys.ENTER).perform()
                self.assertFalse(ended.is_displayed())
                self.assertTrue(self.js('return lumivard.running()'))
                self.assertShowsNative('')

    def test_idle_page_runs_no_passes(self):
        self.load()
        self.assertEqual(self.passes(), 1)  # the first screen's
        time.sleep(1.5)
        self.assertEqual(self.passes(), 1)
        self.act(['key:up', 'click:down', 'key:set'])
        self.assertEqual(self.passes(), 4)
        time.sleep(1)
        self.assertEqual(self.passes(), 4)
        # Keys the camera has not are no passes either.
        ActionChains(self.page.browser).send_keys('xq1').perform()
        self.assertEqual(self.passes(), 4)

    def test_page_without_its_program_says_so(self):
        self.page.forget()  # nor a service worker that kept it
        self.page.cdp('Network.enable')
        self.page.cdp('Network.setCacheDisabled', {'cacheDisabled': True})
        self.page.cdp('Network.setBlockedURLs', {'urls': ['*lumivard.wasm']})
        try:
            self.page.browser.get(self.page.server.url + 'index.html')
            self.assertTrue(self.page.message().startswith('The camera could not start'), self.page.message())
            self.assertFalse(self.js('return lumivard.ready'))
        finally:
            self.page.cdp('Network.setBlockedURLs', {'urls': []})
            self.page.cdp('Network.setCacheDisabled', {'cacheDisabled': False})
        # The refused fetch is this case's own console error.
        self.expected_errors = 'Failed to fetch'

    def test_page_opened_as_a_file_says_how_to_serve_it(self):
        self.page.browser.get('file://' + os.path.join(PAGE, 'index.html'))
        notice = self.page.element('notice')
        self.assertTrue(notice.is_displayed())
        self.assertIn('run bash scripts/serve-web.sh and open http://127.0.0.1:8000/', notice.text)
        # Nothing that cannot work is offered.
        self.assertFalse(self.page.element('back').is_displayed())
        self.assertFalse(self.page.element('model').is_displayed())
        self.assertFalse(self.js('return !!window.lumivard'))

    def test_first_screen_within_a_second(self):
        self.load()
        first = self.js('return lumivard.firstScreenMs')
        sys.stderr.write('first screen %.0f ms after the page was asked for\n' % first)
        self.assertLess(first, 1000)

# ---------------------------------------------------------------------------------------------
def service_worker_of(folder):
    """The files a service worker the build made caches, and its cache's name."""
    with open(os.path.join(folder, 'service_worker.js'), encoding='utf-8') as worker:
        text = worker.read()
    files = re.search(r"^const CachedFiles = \[(.*)\];$", text, re.M).group(1)
    name = re.search(r"^const CacheName = '(.*)';$", text, re.M).group(1)
    return [quoted.strip().strip("'") for quoted in files.split(',')], name


def make_service_worker(folder, files):
    """The build's own step that makes the service worker, on the files in `folder`; its cache's
    name."""
    subprocess.run(['cmake', '-DPAGE=' + folder, '-DFILES=' + ','.join(files),
                    '-DTEMPLATE=' + os.path.join(WEB, 'service_worker.js'),
                    '-DOUTPUT=' + os.path.join(folder, 'service_worker.js'),
                    '-P', os.path.join(WEB, 'service_worker.cmake')], check=True, timeout=60)
    return service_worker_of(folder)[1]


def copy_of_the_page(folder):
    """The built page's files (those its service worker caches, and the worker) in `folder`."""
    files, _ = service_worker_of(PAGE)
    os.makedirs(folder)
    for name in files + ['service_worker.js']:
        shutil.copy(os.path.join(PAGE, name), folder)
    return files


class App(PageCase):
    """The page as an app: installable, started without a network after one visit, and a new
    build that replaces what the browser kept."""

    def worker_caches(self):
        """Once the page's service worker is active, the caches of the page's address."""
        return self.page.browser.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "navigator.serviceWorker.ready.then(async (registration) => {"
            "  while (registration.active.state !== 'activated') await new Promise((r) => setTimeout(r, 20));"
            "  done(await caches.keys()); });")

    def serve(self, folder):
        """A server of its own on `folder`, stopped and its address's storage let go after the case."""
        server = page_driver.FolderServer(folder)
        self.addCleanup(server.stop)
        self.addCleanup(lambda: self.page.cdp('Storage.clearDataForOrigin',
                                              {'origin': server.url.rstrip('/'), 'storageTypes': 'all'}))
        return server

    def test_chromium_finds_the_page_installable_with_icons_drawn_from_the_display(self):
        self.load()
        self.worker_caches()
        self.assertEqual(self.page.cdp('Page.getInstallabilityErrors')['installabilityErrors'], [])
        manifest = self.page.cdp('Page.getAppManifest')
        self.assertEqual(manifest['errors'], [])
        data = json.loads(manifest['data'])
        self.assertEqual((data['name'], data['short_name'], data['display']), ('Lumivard', 'Lumivard', 'standalone'))
        self.assertEqual(urllib.parse.urljoin(manifest['url'], data['start_url']), self.page.server.url)
        # The icons are the native runner's first screen, as the build's own script draws them
        # from it now: an icon left from an older display, or drawn by hand, differs.
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run([sys.executable, os.path.join(WEB, 'make_icons.py'), RUNNER, folder], check=True,
                           timeout=60)
            self.assertEqual(sorted(icon['sizes'] for icon in data['icons']), ['192x192', '512x512'])
            for icon in data['icons']:
                with self.subTest(icon['src']):
                    served = urllib.request.urlopen(urllib.parse.urljoin(manifest['url'], icon['src'])).read()
                    with Image.open(io.BytesIO(served)) as picture, \
                            Image.open(os.path.join(folder, icon['src'])) as drawn:
                        self.assertEqual((picture.format, icon['type']), ('PNG', 'image/png'))
                        self.assertEqual('%dx%d' % picture.size, icon['sizes'])
                        self.assertEqual(picture.convert('RGB').tobytes(), drawn.convert('RGB').tobytes())

    def test_after_one_visit_the_page_starts_without_a_network(self):
        with tempfile.TemporaryDirectory() as folder:
            copy_of_the_page(os.path.join(folder, 'page'))
            server = self.serve(os.path.join(folder, 'page'))
            self.page.browser.get(server.url + 'index.html?trace')
            self.page.wait_ready()
            _, name = service_worker_of(os.path.join(folder, 'page'))
            self.assertEqual(self.worker_caches(), [name])
            self.page.cdp('Network.enable')
            self.addCleanup(self.page.cdp, 'Network.emulateNetworkConditions',
                            {'offline': False, 'latency': 0, 'downloadThroughput': -1, 'uploadThroughput': -1})
            self.page.cdp('Network.emulateNetworkConditions',
                          {'offline': True, 'latency': 0, 'downloadThroughput': -1, 'uploadThroughput': -1})
            server.stop()
            with self.assertRaises(OSError):
                urllib.request.urlopen(server.url + 'index.html', timeout=2)
            # The page at its own address, at the folder the manifest starts it at, and with settings.
            cases = [('index.html?trace', [], '', None), ('?trace', ['key:set'], 'set', None),
                     ('index.html?trace&model=0x30B1', ['key:right', 'key:up'], 'right,up', '0x30B1')]
            for address, steps, keys, model in cases:
                with self.subTest(address):
                    self.page.browser.get(server.url + address)
                    self.page.wait_ready()
                    self.act(steps)
                    self.assertShowsNative(keys, model=model)

    def test_the_build_names_its_cache_after_the_bytes_it_caches(self):
        with tempfile.TemporaryDirectory() as folder:
            files = copy_of_the_page(os.path.join(folder, 'page'))
            with open(os.path.join(PAGE, 'service_worker.js'), 'rb') as built:
                built = built.read()
            # The build's worker is the one its files make: none of them changed after it was made.
            name = make_service_worker(os.path.join(folder, 'page'), files)
            with open(os.path.join(folder, 'page', 'service_worker.js'), 'rb') as made:
                self.assertEqual(made.read(), built)
            names = {name}
            for changed in files:
                with self.subTest(changed):
                    with open(os.path.join(folder, 'page', changed), 'ab') as file:
                        file.write(b'\n')
                    names.add(make_service_worker(os.path.join(folder, 'page'), files))
                    self.assertEqual(len(names), files.index(changed) + 2, names)
                    self.assertRegex(sorted(names)[0], r'^lumivard-[0-9a-f]{16}$')

    def test_a_new_build_replaces_the_cache_and_the_old_one_goes(self):
        with tempfile.TemporaryDirectory() as folder:
            old, new = os.path.join(folder, 'old'), os.path.join(folder, 'new')
            copy_of_the_page(old)
            files = copy_of_the_page(new)
            with open(os.path.join(new, 'index.html'), 'a', encoding='utf-8') as page:
                page.write('<!-- another build -->\n')
            old_name = service_worker_of(old)[1]
            new_name = make_service_worker(new, files)
            self.assertNotEqual(new_name, old_name)
            # Made later than the old one, as the server tells the browser (to the second).
            later = time.time() + 10
            for name in os.listdir(new):
                os.utime(os.path.join(new, name), (later, later))
            server = self.serve(old)
            self.page.browser.get(server.url + 'index.html')
            self.page.wait_ready()
            self.assertEqual(self.worker_caches(), [old_name])
            marked = "return new XMLSerializer().serializeToString(document).includes('another build')"
            server.folder = new
            # The old build's page comes from its cache; the new worker takes over once it has
            # all it needs, lets the old cache go, and the line says so.
            self.page.browser.refresh()
            self.page.wait_ready()
            self.assertFalse(self.js(marked))
            deadline = time.monotonic() + 20
            while self.js('return caches.keys()') != [new_name] and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertEqual(self.js('return caches.keys()'), [new_name])
            self.assertIn('A new build of the page is installed: reload the page to use it.', self.page.message())
            self.page.browser.refresh()
            self.page.wait_ready()
            self.assertTrue(self.js(marked))

    def test_where_the_browser_offers_no_service_worker_the_page_runs_all_the_same(self):
        self.page.browser.get(self.page.server.insecure_url + 'index.html')
        self.page.wait_ready()
        self.assertFalse(self.js('return window.isSecureContext'))
        self.assertEqual(self.page.message(timeout=1), '')
        self.assertShowsNative('')


# ---------------------------------------------------------------------------------------------
class Buttons(PageCase):
    """The camera's buttons and the page's: by mouse, key and touch."""

    def test_held_buttons_repeat_and_keyboard_buttons_press_once(self):
        cases = [('the up button held', 'button-up', 'up', True),
                 ('the right button held', 'button-right', 'right', True),
                 ('the set button by Enter', 'button-set', 'set', False)]
        for what, button, key, hold in cases:
            with self.subTest(what):
                self.load()
                element = self.page.element(button)
                if hold:
                    ActionChains(self.page.browser).click_and_hold(element).pause(1.2).release().perform()
                else:
                    self.js('arguments[0].focus()', element)
                    ActionChains(self.page.browser).send_keys(Keys.ENTER).perform()
                time.sleep(0.3)  # a repeat left running would show here
                presses = self.passes() - 1
                if hold:
                    self.assertGreater(presses, 3)
                else:
                    self.assertEqual(presses, 1)
                self.assertShowsNative('%s*%d' % (key, presses))

    def test_buttons_show_the_keys_that_press_them(self):
        for button in ['disp', 'set', 'menu', 'up', 'down', 'left', 'right']:
            with self.subTest(button):
                self.load()
                element = self.page.element('button-' + button)
                hint = element.find_element(By.TAG_NAME, 'kbd')
                self.assertTrue(hint.is_displayed())
                key = {'\u2191': Keys.ARROW_UP, '\u2193': Keys.ARROW_DOWN, '\u2190': Keys.ARROW_LEFT,
                       '\u2192': Keys.ARROW_RIGHT}.get(hint.text, hint.text.lower())
                ActionChains(self.page.browser).send_keys(key).perform()
                self.assertEqual(self.passes(), 2)
                if button == 'menu':
                    self.assertFalse(self.js('return lumivard.running()'))
                else:
                    self.assertShowsNative(button)

    def test_phone_buttons_answer_a_touch_once(self):
        self.addCleanup(self.page.emulate, None)
        self.page.emulate(PHONE)
        self.load()
        self.act(['tap:disp', 'tap:up*2', 'tap:set', 'tap:set'])
        self.assertEqual(self.passes(), 1 + 5)
        self.assertShowsNative('disp,up*2,set,set')

    def test_screenshot_button_saves_the_display_as_png(self):
        self.load()
        self.act(['key:set'])
        name, png = self.page.downloaded('screenshot')
        self.assertTrue(name.startswith('lumivard-') and name.endswith('.png'), name)
        with Image.open(io.BytesIO(png)) as picture:
            self.assertEqual(picture.format, 'PNG')
            self.assertEqual(picture.size, (720, 480))
            shot = picture.convert('RGB').tobytes()
        _, native_pixels = run_native('none,set')
        self.assertSamePixels(shot, native_pixels)

    def test_copy_picture_puts_the_display_on_the_clipboard_as_png_or_says_why_not(self):
        origin = self.page.server.url.rstrip('/')
        self.addCleanup(self.page.cdp, 'Browser.resetPermissions')
        with self.subTest('allowed'):
            self.page.cdp('Browser.grantPermissions', {'permissions': ['clipboardReadWrite', 'clipboardSanitizedWrite'],
                                                       'origin': origin})
            self.load()
            self.act(['key:set'])
            self.page.element('copy-picture').click()
            self.assertEqual(self.page.message(), 'Copied the display to the clipboard as a 720 \u00D7 480 PNG.')
            types, encoded = self.page.browser.execute_async_script(
                "const done = arguments[arguments.length - 1];"
                "navigator.clipboard.read().then(async (items) => {"
                "  const bytes = new Uint8Array(await (await items[0].getType('image/png')).arrayBuffer());"
                "  let s = ''; for (const x of bytes) s += String.fromCharCode(x);"
                "  done([items.map((item) => item.types), btoa(s)]); });")
            self.assertEqual(types, [['image/png']])
            with Image.open(io.BytesIO(base64.b64decode(encoded))) as picture:
                self.assertEqual((picture.format, picture.size), ('PNG', (720, 480)))
                copied = picture.convert('RGB').tobytes()
            self.assertSamePixels(copied, run_native('none,set')[1])
        # Where the browser will not, one line says so: without the permission, and at an address
        # that is no secure context.
        cases = [
            ('refused', self.page.server.url, 'The browser would not let the page copy the picture ('),
            ('an address that is not secure', self.page.server.insecure_url,
             'The browser lets a page copy a picture only at a secure address (https:// or http://127.0.0.1); '
             '"Save screenshot" saves it instead.'),
        ]
        self.page.cdp('Browser.setPermission', {'permission': {'name': 'clipboard-write'}, 'setting': 'denied',
                                                'origin': origin})
        for what, address, line in cases:
            with self.subTest(what):
                self.page.browser.get(address + 'index.html')
                self.page.wait_ready()
                self.page.element('copy-picture').click()
                self.assertTrue(self.page.message().startswith(line), self.page.message())


# ---------------------------------------------------------------------------------------------
def ax_find(tree, test):
    """The nodes of an accessibility tree (page_driver.Page.accessibility) that pass `test`, in
    the tree's order."""
    found = []
    for node in tree:
        if test(node):
            found.append(node)
        found += ax_find(node[3], test)
    return found


def ax_texts(node):
    return [text[1] for text in ax_find(node[3], lambda child: child[0] == 'StaticText')]


# What a screen reader is told of the display, against the native runner's drawing: (what, the
# page's address, steps on the page, the native runner's key script after its first, empty pass,
# its model and language, the line that says what the screen marks, how the display's label names the
# screen, the language of the texts).
READINGS = [
    ('the first screen', '', [], '', None, None, 'Selected: f=5.81mm', 'the calculator, f=5.81mm selected', 'en'),
    ('the aperture selected', '', ['key:right'], 'right', None, None, 'Selected: F/2.8',
     'the calculator, F/2.8 selected', 'en'),
    ('the distance selected', '', ['key:left'], 'left', None, None, 'Selected: 3.30m',
     'the calculator, 3.30m selected', 'en'),
    # The long end's focal length is wider than its box: its last letter lies in the aperture's.
    ('the long end, the aperture selected', '', ['key:up*8', 'key:right'], 'up*8,right', None, None,
     'Selected: F/2.8', 'the calculator, F/2.8 selected', 'en'),
    ('the farthest distance', '', ['key:left', 'key:up*60'], 'left,up*60', None, None, 'Selected: 655.35m',
     'the calculator, 655.35m selected', 'en'),
    ('help', '', ['key:set'], 'set', None, None, '', 'help', 'en'),
    ('help in Russian', 'language=11', ['key:set'], 'set', None, '11', '', 'help', 'ru'),
    ('the calculator in Russian', 'language=11', ['key:right'], 'right', None, '11', 'Selected: F/2.8',
     'the calculator, F/2.8 selected', 'ru'),
    ('the browser', '', ['key:disp', 'key:up*2'], 'disp,up*2', None, None, 'Photo: img_0109.jpg',
     'the photo browser, img_0109.jpg', 'en'),
    ('an unknown model', 'model=0x3070', ['key:right'], 'right', '0x3070', None, 'Selected: F/2.8',
     'the calculator, F/2.8 selected', 'en'),
]


class Reading(PageCase):
    """The display in words, as Chromium's accessibility tree tells a screen reader."""

    def told(self):
        """The display's label, and the texts of the live region beside it."""
        tree = self.page.accessibility()
        images = ax_find(tree, lambda node: node[0] == 'image')
        regions = ax_find(tree, lambda node: node[0] == 'region' and node[1] == 'The display in words')
        self.assertEqual(len(images), 1)
        self.assertEqual(len(regions), 1)
        self.assertEqual(regions[0][2].get('live'), 'polite')
        return images[0][1], ax_texts(regions[0])

    def texts_language(self):
        return self.js("return document.getElementById('screen-texts').lang")

    def test_the_screen_s_texts_are_read_as_the_program_drew_them(self):
        for what, query, steps, keys, model, language, marked, label, lang in READINGS:
            with self.subTest(what):
                self.load(query)
                self.act(steps)
                native_trace, _ = run_native('none,' + keys if keys else 'none', model=model, language=language)
                name, texts = self.told()
                self.assertEqual(name, 'The camera\'s display: ' + label)
                self.assertEqual(texts, screen_texts(native_trace) + ([marked] if marked else []))
                self.assertEqual(self.texts_language(), lang)
            if model == '0x3070':
                self.assertIn('DEMO', texts)

    def test_the_words_come_without_the_trace_too(self):
        self.page.open(trace=False)
        self.act(['key:disp', 'key:up'])
        native_trace, _ = run_native('none,disp,up')
        self.assertEqual(self.told()[1], screen_texts(native_trace) + ['Photo: img_0110.jpg'])

    def watch(self):
        """From now on, the region's texts that change, each once for each change."""
        self.js("window.readingChanges = [];"
                "new MutationObserver((records) => { for (const record of records) {"
                "  readingChanges.push(record.type === 'attributes' ? 'lang=' + record.target.lang"
                "                      : record.target.textContent); } })"
                ".observe(document.getElementById('screen-words'),"
                "  {subtree: true, childList: true, characterData: true, attributes: true});")

    def changes(self):
        return self.js("const changes = readingChanges; readingChanges = []; return changes;")

    def test_each_drawing_changes_only_what_it_changed_and_a_pass_without_one_nothing(self):
        self.load()
        self.watch()
        # (what, steps first, the steps watched, the native runner's keys and language for the
        #  drawing before them and after them (None: no drawing), the other changes)
        cases = [
            ('a zoom step up', [], ['key:up'], ('', None), ('up', None), ['Selected: f=7.28mm']),
            ('the language switched: nothing drawn yet', [], ['key:language'], None, None, []),
            ('the next drawing, in Russian', [], ['key:down'], ('up', None), ('up,down', '11'),
             ['lang=ru', 'Selected: f=5.81mm']),
            ('up and down on help', ['key:set'], ['key:up', 'click:down'], None, None, []),
        ]
        for what, first, steps, before, after, besides in cases:
            with self.subTest(what):
                self.act(first)
                self.changes()
                drawings = self.js('return lumivard.drawings()')
                self.act(steps)
                changes = self.changes()
                if after is None:
                    self.assertEqual(self.js('return lumivard.drawings()'), drawings)
                    self.assertEqual(changes, [])
                    continue
                old, new = (screen_texts(run_native('none,' + keys if keys else 'none', language=language)[0])
                            for keys, language in (before, after))
                self.assertEqual(len(old), len(new))
                changed = [text for text, was in zip(new, old) if text != was]
                # Some texts stay as they were: those are not read out again.
                self.assertTrue(0 < len(changed) < len(new), changed)
                self.assertEqual(sorted(changes), sorted(changed + besides))


# ---------------------------------------------------------------------------------------------
# Sessions: the page's address, its session files and its drawings, against lumivard's replay of
# the same session.

def session_text(model, language, keys, card=None):
    return ('lumivard session 1\nmodel %s\nlanguage %s\n' % (model, language) +
            ('card %s\n' % card if card else '') + 'keys %s\n' % keys)


def native_session(text, card=None):
    """lumivard --session: the RGB pixels of each drawing, in order, and of the last picture."""
    with tempfile.TemporaryDirectory() as folder:
        session = os.path.join(folder, 'replay.session')
        with open(session, 'w', encoding='utf-8') as file:
            file.write(text)
        drawings = os.path.join(folder, 'drawings')
        last = os.path.join(folder, 'last.png')
        command = [RUNNER, '--session', session, '--screenshots', drawings, '--screenshot', last]
        if card is not None:
            command += ['--card', card]
        subprocess.run(command, check=True, timeout=60, capture_output=True)
        pictures = []
        for name in sorted(os.listdir(drawings)):
            with Image.open(os.path.join(drawings, name)) as picture:
                pictures.append(picture.convert('RGB').tobytes())
        with Image.open(last) as picture:
            return pictures, picture.convert('RGB').tobytes()


def folder_drawings(folder):
    """The RGB pixels of the PNG files of a folder of drawings (--screenshots), by name."""
    pictures = {}
    for name in sorted(os.listdir(folder)):
        with Image.open(os.path.join(folder, name)) as picture:
            pictures[name] = picture.convert('RGB').tobytes()
    return pictures


class SessionCase(PageCase):
    def open_address(self, fragment):
        """Loads the page with a session in its address and waits for its replay to end."""
        self.page.forget()
        self.page.browser.get(self.page.server.url + 'index.html?trace#' + fragment)
        self.page.wait_ready()
        self.wait_replayed()

    def wait_replayed(self, timeout=30):
        deadline = time.monotonic() + timeout
        while self.js('return lumivard.replaying()'):
            if time.monotonic() > deadline:
                raise AssertionError('the replay did not end')
            time.sleep(0.02)

    def open_file(self, path):
        """Opens a session or key script file with the page's chooser and waits for its replay."""
        self.js("document.getElementById('message').textContent = ''")
        self.page.element('session-file').send_keys(path)
        message = self.page.message()
        self.wait_replayed()
        return self.page.message() if message.startswith('Replaying') else message

    def drawings(self):
        """The page's drawings as Save drawings zips them: the RGB pixels of each, by name."""
        encoded = self.page.browser.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "lumivard.drawingsZip().then((zip) => zip.arrayBuffer()).then((buffer) => {"
            "  let s = ''; const b = new Uint8Array(buffer);"
            "  for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode.apply(null, b.subarray(i, i + 0x8000));"
            "  done(btoa(s)); });")
        pictures = {}
        with zipfile.ZipFile(io.BytesIO(base64.b64decode(encoded))) as archive:
            self.assertIsNone(archive.testzip())
            for name in archive.namelist():
                with Image.open(io.BytesIO(archive.read(name))) as picture:
                    self.assertEqual(picture.size, (720, 480))
                    pictures[name] = picture.convert('RGB').tobytes()
        return pictures

    def assertSameDrawings(self, page, native):
        self.assertEqual(sorted(page), ['%04d.png' % n for n in range(1, len(native) + 1)])
        for number, pixels in enumerate(native, 1):
            with self.subTest(drawing=number):
                self.assertSamePixels(page['%04d.png' % number], pixels)


# Addresses, each with the session lumivard replays to the same pictures.
ADDRESSES = [
    ('model=0x30B1&keys=right,up*4', session_text('0x30B1', 0, 'right,up*4')),
    ('keys=none,disp,up*3,language,disp', session_text('0x30B3', 0, 'none,disp,up*3,language,disp')),
    ('language=11&keys=set,language=0,set,set', session_text('0x30B3', 11, 'set,language=0,set,set')),
    ('keys=up*2%2Cright&model=0x3070&language=0x10B&card=folder%20trip',
     session_text('0x3070', '0x10B', 'up*2,right', card='folder trip')),
]


class Sessions(SessionCase):
    """Links, session files and the page's record, each against lumivard --session."""

    def test_a_link_replays_on_the_sample_card_to_lumivard_s_drawings(self):
        for fragment, text in ADDRESSES:
            with self.subTest(fragment):
                self.open_address(fragment)
                drawings, last = native_session(text)
                self.assertSamePixels(self.canvas(), last)
                self.assertSameDrawings(self.drawings(), drawings)
                line = self.page.message()
                self.assertTrue(line.startswith('Replayed the session of the address: '), line)
                if 'card=' in fragment:
                    self.assertIn('The session was made on the card folder \'trip\'; it replays on the built-in '
                                  'sample card, where it may draw other pictures.', line)
                # The address now holds the session as the page writes it, which replays the same.
                self.assertEqual(urllib.parse.unquote(self.js('return window.location.hash')),
                                 '#' + self.js('return lumivard.sessionLink()'))

    def test_the_page_s_record_replays_on_lumivard_drawing_for_drawing(self):
        self.load()
        self.act(['key:right', 'click:up', 'key:language', 'tap:set'])
        # A button held down repeats, and each repeat is a pass of the session.
        ActionChains(self.page.browser).click_and_hold(self.page.element('button-down')).pause(1.0).release().perform()
        self.act(['select:language=0', 'key:disp', 'key:up*2'])
        name, text = self.page.downloaded('save-session')
        self.assertTrue(name.startswith('lumivard-') and name.endswith('.session'), name)
        text = text.decode()
        keys = re.search(r'^keys (.*)$', text, re.M).group(1)
        self.assertTrue(re.fullmatch(r'none,right,up,language,set,down\*([0-9]+),language,disp,up\*2', keys), keys)
        self.assertGreaterEqual(int(re.search(r'down\*([0-9]+)', keys).group(1)), 3)
        self.assertIn('card built-in\n', text)
        drawings, last = native_session(text)
        self.assertSamePixels(self.canvas(), last)
        self.assertSameDrawings(self.drawings(), drawings)
        self.assertIn('lumivard --session ' + name + ' replays it', self.page.message())
        # The address holds it too, so that a reload comes back to where it was.
        self.page.browser.refresh()
        self.page.wait_ready()
        self.wait_replayed()
        self.assertSamePixels(self.canvas(), last)

    def test_copy_link_puts_the_address_on_the_clipboard_and_it_opens_to_the_same_picture(self):
        origin = self.page.server.url.rstrip('/')
        self.addCleanup(self.page.cdp, 'Browser.resetPermissions')
        self.page.cdp('Browser.grantPermissions', {'permissions': ['clipboardReadWrite', 'clipboardSanitizedWrite'],
                                                   'origin': origin})
        self.load()
        self.act(['key:set', 'key:language', 'key:set', 'key:up*3'])
        shown = self.canvas()
        self.page.element('copy-link').click()
        self.assertRegex(self.page.message(), r"^Copied the session's link to the clipboard \([0-9]+ characters\)\.$")
        link = self.page.browser.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "navigator.clipboard.readText().then(done, (error) => done('refused: ' + error));")
        self.assertEqual(link, self.page.server.url + 'index.html#model=0x30B3&language=0&keys=none,set,language,set,up*3')
        self.page.forget()
        self.page.browser.get(link)
        self.page.wait_ready()
        self.wait_replayed()
        self.assertSamePixels(self.canvas(), shown)
        _, last = native_session(session_text('0x30B3', 0, 'none,set,language,set,up*3'))
        self.assertSamePixels(shown, last)

    def test_a_session_file_or_a_key_script_file_replays_on_the_page_s_card(self):
        with tempfile.TemporaryDirectory() as folder:
            session = os.path.join(folder, 'walk.session')
            text = session_text('0x30B2', 11, 'none,right,up*5,language,set')
            with open(session, 'w', encoding='utf-8') as file:
                file.write(text)
            script = os.path.join(folder, 'walk.keys')
            with open(script, 'w', encoding='utf-8') as file:
                file.write('# to help\nnone,set\n\nlanguage\n')
            self.load()
            line = self.open_file(session)
            self.assertTrue(line.startswith('Replayed walk.session: 8 passes, 8 drawings'), line)
            drawings, last = native_session(text)
            self.assertSamePixels(self.canvas(), last)
            self.assertSameDrawings(self.drawings(), drawings)
            self.assertEqual(self.js("return document.getElementById('model').value"), str(0x30B2))
            self.assertEqual(self.js("return document.getElementById('language').value"), '0')
            # A key script alone replays on the model and language the page has.
            line = self.open_file(script)
            self.assertTrue(line.startswith('Replayed walk.keys: 2 passes, 2 drawings'), line)
            _, last = native_session(session_text('0x30B2', 0, 'none,set,language'))
            self.assertSamePixels(self.canvas(), last)

    def test_a_bad_link_or_file_is_said_in_one_line_and_nothing_replays(self):
        self.open_address('keys=up,enter')
        self.assertEqual(self.page.message(),
                         "The address holds no session the camera can replay (the link's keys: unknown key name "
                         "'enter' (keys: disp, set, menu, left, right, up, down, or none)); it started afresh.")
        self.assertShowsNative('')
        with tempfile.TemporaryDirectory() as folder:
            cases = [
                ('bad.session', 'lumivard session 1\nmodel 0x30B3\nmodel 1\n',
                 'bad.session is no session: line 3: a second model line (the first is line 2).'),
                ('new.session', 'lumivard session 7\n',
                 'new.session is no session: line 1: a session of version 7, which this build does not read '
                 '(it reads version 1).'),
                ('bad.keys', 'up\nup*-1\n', "bad.keys is no key script: line 2: bad repeat count '-1' in pass 'up*-1'."),
            ]
            self.load()
            self.act(['key:up'])
            for name, text, said in cases:
                with self.subTest(name):
                    path = os.path.join(folder, name)
                    with open(path, 'w', encoding='utf-8') as file:
                        file.write(text)
                    self.assertEqual(self.open_file(path), said)
                    self.assertShowsNative('up')

    def test_photos_added_never_go_into_a_link_and_a_session_on_them_says_so(self):
        self.load()
        self.act(['key:up'])
        self.page.drop([('shot.jpg', read(photo_paths()[0]))])
        self.act(['key:disp'])
        time.sleep(0.5)  # past the page's pause before the address follows the session
        self.assertEqual(self.js('return window.location.hash'), '')
        self.page.element('copy-link').click()
        line = self.page.message()
        self.assertIn('It was made on photos you added, which no link or session file carries: replayed elsewhere, '
                      'it runs on the sample card and may draw other pictures.', line)
        _, text = self.page.downloaded('save-session')
        self.assertIn('card added-photos\n', text.decode())
        self.assertIn('It was made on photos you added', self.page.message())

    def test_a_key_stops_a_long_replay_where_it_stands(self):
        self.open_address_without_waiting('keys=up*30000')
        deadline = time.monotonic() + 10
        while not self.page.message().startswith('Replaying') and time.monotonic() < deadline:
            time.sleep(0.02)
        self.act(['key:down'])
        self.wait_replayed()
        line = self.page.message()
        found = re.fullmatch(r'Stopped the replay of the session of the address after ([0-9]+) of 30000 passes; '
                             r'keys and buttons go on from here\.', line)
        self.assertIsNotNone(found, line)
        run = int(found.group(1))
        self.assertLess(run, 30000)
        self.assertEqual(self.js('return lumivard.drawingCount()'), run)
        # The key stopped it and pressed nothing: the session is the passes replayed.
        self.assertEqual(self.js('return lumivard.sessionLink()'), 'model=0x30B3&language=0&keys=up*%d' % run)
        self.act(['key:down'])
        self.assertEqual(self.js('return lumivard.sessionLink()'), 'model=0x30B3&language=0&keys=up*%d,down' % run)

    def test_a_model_chosen_during_a_replay_starts_the_camera_afresh(self):
        self.open_address_without_waiting('keys=up*30000')
        deadline = time.monotonic() + 10
        while not self.page.message().startswith('Replaying') and time.monotonic() < deadline:
            time.sleep(0.02)
        self.act(['select:model=12465'])
        self.wait_replayed()
        time.sleep(0.3)  # past a replay's next piece, had it gone on
        self.assertEqual(self.page.message(), 'Model 0x30B1: 4.7 \u00B5m, restricted apertures. The camera started '
                                              'again with it.')
        self.assertEqual(self.js('return lumivard.sessionLink()'), 'model=0x30B1&language=0&keys=none')
        _, last = native_session(session_text('0x30B1', 0, 'none'))
        self.assertSamePixels(self.canvas(), last)

    def open_address_without_waiting(self, fragment):
        self.page.forget()
        self.page.browser.get(self.page.server.url + 'index.html#' + fragment)
        self.page.wait_ready()


class RecordedSession(SessionCase):
    """The session that tests/session_e2e.cpp recorded in lumivard's window, on the page."""

    def setUp(self):
        super().setUp()
        if RECORDED is None:
            self.skipTest('no session recorded in the window (--recorded)')

    def test_it_replays_on_the_page_to_the_window_s_drawings(self):
        self.load()
        line = self.open_file(os.path.join(RECORDED, 'window.session'))
        self.assertTrue(line.startswith('Replayed window.session: '), line)
        window = folder_drawings(os.path.join(RECORDED, 'window'))
        page = self.drawings()
        self.assertEqual(sorted(page), sorted(window))
        for name in sorted(window):
            with self.subTest(drawing=name):
                self.assertSamePixels(page[name], window[name])

    def test_its_link_opened_in_chromium_gives_lumivard_s_last_picture(self):
        self.load()
        self.open_file(os.path.join(RECORDED, 'window.session'))
        link = self.js('return window.location.origin + window.location.pathname + "#" + lumivard.sessionLink()')
        self.page.forget()
        self.page.browser.get(link)
        self.page.wait_ready()
        self.wait_replayed()
        with open(os.path.join(RECORDED, 'window.session'), encoding='utf-8') as file:
            _, last = native_session(file.read())
        self.assertSamePixels(self.canvas(), last)


# ---------------------------------------------------------------------------------------------
class Settings(PageCase):
    """The model and the language, from the address, the lists and the keys."""

    def test_address_takes_the_runners_number_rules(self):
        default_model = 0x30B3  # the firmware's default
        # (query, the model and language the camera gets, or None for the default, and whether
        #  the line says that something was ignored)
        cases = [
            ('model=12465', 12465, None, False),
            ('model=0x30b1', 12465, None, False),
            ('model=0X30B1&language=0xb', 12465, 11, False),
            ('model=0', 0, None, False),
            ('model=65535&language=65535', 65535, 65535, False),
            ('language=0x10B', None, 0x10B, False),
            ('model=', None, None, True),
            ('model=abc', None, None, True),
            ('model=65536', None, None, True),
            ('model=-1', None, None, True),
            ('model=0x', None, None, True),
            ('model=1e3', None, None, True),
            ('model=%2012465', None, None, True),
            ('model=12465%00', None, None, True),
            ('language=-5', None, None, True),
            ('language=11.0', None, None, True),
            ('model=abc&language=-5', None, None, True),
        ]
        for query, model, language, ignored in cases:
            with self.subTest(query):
                self.load(query)
                self.assertEqual(int(self.page.element('model').get_attribute('value')),
                                 default_model if model is None else model)
                self.assertEqual(int(self.page.element('language').get_attribute('value')),
                                 0 if language is None else language)
                line = self.page.message(timeout=0)
                if ignored:
                    self.assertRegex(line, r'^Ignored \?(model|language)=.*: the camera takes a number from 0 '
                                           r'to 65535, decimal or 0x-hex\.$')
                    for part in query.split('&'):
                        self.assertIn(part.partition('=')[0], line)
                else:
                    self.assertEqual(line, '')
                self.assertShowsNative('', model=None if model is None else str(model),
                                       language=None if language is None else str(language))

    def test_model_list_is_the_program_s_table(self):
        self.load()
        options = self.js("return [...document.querySelectorAll('#model option')]"
                          ".map((o) => [Number(o.value), o.text, o.selected]);")
        by_code = {code: text for code, text, _ in options}
        self.assertEqual([code for code, _, selected in options if selected], [0x30B3])
        self.assertEqual(by_code[0x30B3], '0x30B3: 4.7 \u00B5m')
        self.assertEqual(by_code[0x30B1], '0x30B1: 4.7 \u00B5m, restricted apertures')
        self.assertEqual(by_code[0x3070], '0x3070: DEMO')
        # Each model the list names is the one the camera gets, DEMO where the program says so.
        for code, text, _ in options:
            with self.subTest(text):
                self.page.trace()
                self.act(['select:model=%d' % code, 'key:menu'])
                trace = self.page.trace()
                native_trace, _ = run_native('none', model=str(code))
                self.assertEqual(trace, native_trace)
                self.assertEqual(text.endswith('DEMO'), any('"DEMO"' in line for line in drawn_texts(trace)),
                                 text)

    def test_stepping_through_the_models_by_key_starts_only_the_chosen_one(self):
        for commit in ['Enter', 'Tab']:
            with self.subTest(commit):
                self.load()
                start = self.passes()
                select = self.page.element('model')
                self.js('arguments[0].focus()', select)
                first = int(select.get_attribute('value'))
                ActionChains(self.page.browser).send_keys(Keys.ARROW_UP * 3).perform()
                chosen = int(select.get_attribute('value'))
                self.assertNotEqual(chosen, first)
                self.assertEqual(self.passes(), start)  # no start at each step
                self.assertIn('Enter starts the camera with it', self.page.message())
                ActionChains(self.page.browser).send_keys(Keys.ENTER if commit == 'Enter' else Keys.TAB).perform()
                self.assertEqual(self.passes(), start + 1)
                self.assertEqual(int(select.get_attribute('value')), chosen)
                self.act(['click:set'])
                self.assertShowsNative('set', model=str(chosen))

    def test_language_box_and_l_say_when_the_language_shows(self):
        self.load()
        self.act(['key:language'])
        self.assertEqual(self.page.message(), 'Language: Russian, from the next drawing on, as on the camera: '
                                              'press a button.')
        self.assertShowsNative('')  # nothing drawn since L
        self.act(['key:set'])
        self.assertShowsNative('set', language='11')
        self.act(['select:language=0'])
        self.assertEqual(self.page.message(), 'Language: English, from the next drawing on, as on the camera: '
                                              'press a button.')
        self.assertShowsNative('set', language='11')

    def test_add_photos_shows_where_the_keyboard_is(self):
        self.load()
        outline = ("return getComputedStyle(document.querySelector('label.file')).outlineStyle")
        self.assertEqual(self.js(outline), 'none')
        for _ in range(20):
            if self.js('return document.activeElement.id') == 'photos':
                break
            ActionChains(self.page.browser).send_keys(Keys.TAB).perform()
        self.assertEqual(self.js('return document.activeElement.id'), 'photos')
        self.assertNotEqual(self.js(outline), 'none')


# ---------------------------------------------------------------------------------------------
# Viewports the display and every camera button must fit without scrolling: (what, the device
# metrics, where the back goes, the display's magnification or None for below 1).
VIEWPORTS = [
    ('a phone, 390 x 844', PHONE, 'below', None),
    ('the smallest phone, 320 x 568', {'width': 320, 'height': 568, 'deviceScaleFactor': 2, 'mobile': True},
     'below', None),
    ('a phone on its side, 844 x 390', {'width': 844, 'height': 390, 'deviceScaleFactor': 3, 'mobile': True},
     'beside', None),
    # Below the display, the back leaves it its own size.
    ('a tablet, 768 x 1024', {'width': 768, 'height': 1024, 'deviceScaleFactor': 2, 'mobile': True},
     'below', 1),
    ('a small window, 720 x 600', {'width': 720, 'height': 600, 'deviceScaleFactor': 1, 'mobile': False},
     'beside', None),
    ('a desktop, 1280 x 720', DESKTOP, 'beside', 1),
    # With the title, the settings and the line beside it too, the display takes twice its size.
    ('a large screen, 1920 x 1080', {'width': 1920, 'height': 1080, 'deviceScaleFactor': 1, 'mobile': False},
     'wide', 2),
    # Twice its size there with the back beside it alone: nothing more moves.
    ('a large screen, 1920 x 1200', {'width': 1920, 'height': 1200, 'deviceScaleFactor': 1, 'mobile': False},
     'beside', 2),
    ('a 4K screen, 3840 x 2160', {'width': 3840, 'height': 2160, 'deviceScaleFactor': 1, 'mobile': False},
     'beside', 4),
]


class Layout(PageCase):
    """The display and the camera's back in viewports from a small phone's to a 4K screen's."""

    def layout(self):
        return self.js(
            "const box = (e) => { const r = e.getBoundingClientRect();"
            "  return [r.left, r.top, r.right, r.bottom]; };"
            "const root = document.documentElement, display = document.getElementById('display');"
            "return {innerWidth: innerWidth, width: root.clientWidth, height: visualViewport.height,"
            "  scrollWidth: root.scrollWidth, scrollHeight: root.scrollHeight,"
            "  display: box(display), rendering: getComputedStyle(display).imageRendering,"
            "  back: box(document.getElementById('back')),"
            "  header: box(document.querySelector('header')), settings: box(document.getElementById('settings')),"
            "  message: box(document.getElementById('message')),"
            "  buttons: [...document.querySelectorAll('[data-key]')].map(box)};")

    def check_fits(self, metrics, arrangement, factor):
        view = self.layout()
        width, height = metrics['width'], metrics['height']
        # Nothing overflows the viewport, so a phone does not zoom the page out.
        self.assertEqual((view['width'], view['innerWidth'], view['height']), (width, width, height))
        self.assertLessEqual(view['scrollWidth'], width)
        for box in [view['display']] + view['buttons']:
            self.assertGreaterEqual(min(box[0], box[1]), 0, box)
            self.assertLessEqual(box[2], width, box)
            self.assertLessEqual(box[3], height, box)
        left, top, right, bottom = view['display']
        shown = (right - left) / 720
        self.assertAlmostEqual((bottom - top) / (right - left), 480 / 720, delta=0.01)
        if factor is None:
            self.assertLess(shown, 1)
            self.assertEqual(view['rendering'], 'auto')  # smooth below the display's own size
        else:
            self.assertEqual(shown, factor)
            self.assertEqual(view['rendering'], 'pixelated')
        if arrangement == 'below':
            self.assertGreaterEqual(view['back'][1], bottom)
        else:
            self.assertGreaterEqual(view['back'][0], right)
        # Only the wide arrangement takes the title, the settings and the line beside the display.
        for part in ('header', 'settings', 'message'):
            if arrangement == 'wide':
                self.assertGreaterEqual(view[part][0], right, part)
                self.assertLessEqual(view[part][3], height, part)
            else:
                self.assertLessEqual(view[part][0], left, part)

    def test_display_and_buttons_fit_the_viewport(self):
        self.addCleanup(self.page.emulate, None)
        for what, metrics, arrangement, factor in VIEWPORTS:
            with self.subTest(what):
                self.page.emulate(metrics)
                self.load()
                self.check_fits(metrics, arrangement, factor)
                self.assertShowsNative('')

    def test_page_fits_again_when_the_viewport_changes(self):
        self.addCleanup(self.page.emulate, None)
        self.page.emulate(DESKTOP)
        self.load()
        self.check_fits(DESKTOP, 'beside', 1)
        self.page.emulate(PHONE)
        time.sleep(0.2)
        self.check_fits(PHONE, 'below', None)

# ---------------------------------------------------------------------------------------------
class ServeScript(unittest.TestCase):
    """scripts/serve-web.sh on ports it cannot have."""

    def serve(self, *arguments):
        return subprocess.run(['bash', os.path.join(SOURCE, 'scripts', 'serve-web.sh')] + list(arguments),
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=20,
                              env=dict(os.environ, WEB_BUILD_DIR=PAGE))

    def test_busy_port_is_named_in_one_line(self):
        with socket.socket() as taken:
            taken.bind(('127.0.0.1', 0))
            taken.listen()
            port = taken.getsockname()[1]
            done = self.serve(str(port))
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(done.stdout, '')
        self.assertEqual(done.stderr, 'serve-web: port %d is in use: give another, '
                                      'bash scripts/serve-web.sh PORT\n' % port)

    def test_bad_port_is_refused_in_one_line(self):
        for port in ['abc', '0', '65536', '-1', '80a', '']:
            with self.subTest(port):
                done = self.serve(port)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(done.stderr, "serve-web: bad port '%s' (a number from 1 to 65535)\n" % port)


def group_names():
    """The classes of cases, each of which runs in one browser of its own."""
    names = []
    for suite in unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__]):
        for case in suite:
            if type(case).__name__ not in names:
                names.append(type(case).__name__)
    return names


def bring_page_up_to_date():
    """scripts/build-web.sh into PAGE, on the native build that RUNNER belongs to; its output is
    shown only when it fails."""
    native = os.path.dirname(os.path.dirname(RUNNER))
    print('page_test: bringing the page in %s up to date (scripts/build-web.sh)' % PAGE, file=sys.stderr, flush=True)
    built = subprocess.run(['bash', os.path.join(SOURCE, 'scripts', 'build-web.sh')],
                           env=dict(os.environ, BUILD_DIR=native, WEB_BUILD_DIR=PAGE),
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if built.returncode != 0:
        sys.stderr.write(built.stdout)
        sys.exit('page_test: the page did not build in %s (scripts/build-web.sh\'s output above)' % PAGE)


def main():
    global RUNNER, RECORDED, PAGE
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument('--runner')
    parser.add_argument('--page', default=page_driver.PAGE_BUILD)
    parser.add_argument('--built', action='store_true')
    parser.add_argument('--list', action='store_true')
    parser.add_argument('--recorded')
    known, rest = parser.parse_known_args()
    if known.list:
        print('\n'.join(group_names()))
        return
    if known.runner is None:
        sys.exit('page_test: --runner names the native runner (build/sim/lumivard)')
    RUNNER = os.path.abspath(known.runner)
    RECORDED = os.path.abspath(known.recorded) if known.recorded else None
    PAGE = os.path.abspath(known.page)
    if not known.built:
        bring_page_up_to_date()
    if not os.path.isfile(os.path.join(PAGE, 'lumivard.wasm')):
        sys.exit('page_test: no page in %s: run bash scripts/build-web.sh first' % PAGE)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
