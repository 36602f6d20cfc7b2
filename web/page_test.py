#!/usr/bin/python3
"""The web page in a real headless Chromium, against the native headless runner.

    page_test.py --runner build/sim/lumivard [unittest options]
    page_test.py --runner build/sim/lumivard --screenshot FILE.png

The page is built in build-web/ (scripts/build-web.sh) and served by scripts/serve-web.sh. Each
case presses the window's keys or clicks the page's buttons, and compares the canvas with the
native runner's screenshot, and the page's trace with the native runner's trace, for the same
key script and card. With --screenshot it only writes a picture of the whole page.
"""

import argparse
import base64
import io
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PHOTOS = os.path.join(SOURCE, 'tests', 'fixtures', 'photos')
CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'
RUNNER = None  # the native runner, from the command line

# The window's keys as the page takes them, by key name.
KEYS = {'up': Keys.ARROW_UP, 'down': Keys.ARROW_DOWN, 'left': Keys.ARROW_LEFT,
        'right': Keys.ARROW_RIGHT, 'disp': 'd', 'set': 's', 'menu': 'm', 'escape': Keys.ESCAPE,
        'language': 'l'}


def free_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


class Server:
    """scripts/serve-web.sh on a free port of this machine."""

    def __init__(self):
        self.port = free_port()
        self.process = subprocess.Popen(
            ['bash', os.path.join(SOURCE, 'scripts', 'serve-web.sh'), str(self.port)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.url = 'http://127.0.0.1:%d/' % self.port
        deadline = time.monotonic() + 10
        while True:
            try:
                urllib.request.urlopen(self.url, timeout=1).read()
                return
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    self.stop()
                    raise RuntimeError('scripts/serve-web.sh did not serve the page')
                time.sleep(0.05)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def open_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                     '--disable-background-networking', '--disable-component-update',
                     '--disable-sync', '--window-size=1280,900', '--user-data-dir=' + profile]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')  # Chromium's sandbox refuses to run as root
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def run_native(keys, card=None, model=None, language=None):
    """The native runner's trace lines and RGB pixels for a key script."""
    with tempfile.TemporaryDirectory() as folder:
        trace = os.path.join(folder, 'trace.txt')
        shot = os.path.join(folder, 'shot.png')
        command = [RUNNER, '--keys', keys, '--trace', trace, '--screenshot', shot]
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


def photo_paths():
    return sorted(os.path.join(PHOTOS, name) for name in os.listdir(PHOTOS)
                  if name.lower().endswith('.jpg'))


def card_of(photos, folder):
    """A card folder that holds the photos as the page numbers them."""
    photo_folder = os.path.join(folder, 'DCIM', '100CANON')
    os.makedirs(photo_folder)
    for number, path in enumerate(photos, 1):
        shutil.copyfile(path, os.path.join(photo_folder, 'IMG_%04d.JPG' % number))
    return folder


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()
        cls.profile = tempfile.mkdtemp(prefix='lumivard-chromium-')
        try:
            cls.browser = open_browser(cls.profile)
        except Exception:
            cls.server.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.stop()
        shutil.rmtree(cls.profile, ignore_errors=True)

    def tearDown(self):
        # Whatever a case did, the page wrote no error to the console.
        errors = [entry['message'] for entry in self.browser.get_log('browser')
                  if entry['level'] == 'SEVERE']
        self.assertEqual(errors, [])

    # The page

    def load(self, query=''):
        self.browser.get(self.server.url + 'index.html?trace' + ('&' + query if query else ''))
        deadline = time.monotonic() + 10
        while not self.browser.execute_script('return !!(window.lumivard && lumivard.ready)'):
            self.assertLess(time.monotonic(), deadline, 'the page never showed its first screen')
            time.sleep(0.02)

    def js(self, script, *arguments):
        return self.browser.execute_script(script, *arguments)

    def act(self, steps):
        """Steps: 'key:NAME' for a key of the window, 'click:NAME' for a button of the camera's
        back, 'select:ID=VALUE' for a setting; '*N' repeats a step."""
        for step in steps:
            step, _, repeat = step.partition('*')
            kind, _, what = step.partition(':')
            for _ in range(int(repeat or 1)):
                if kind == 'key':
                    ActionChains(self.browser).send_keys(KEYS[what]).perform()
                elif kind == 'click':
                    self.browser.find_element(By.ID, 'button-' + what).click()
                elif kind == 'select':
                    element, _, value = what.partition('=')
                    self.browser.find_element(
                        By.CSS_SELECTOR, '#%s option[value="%s"]' % (element, value)).click()
                else:
                    raise ValueError(step)

    def canvas(self):
        data = self.js(
            "const c = document.getElementById('display');"
            "const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
            "let s = ''; for (let i = 0; i < d.length; i += 0x8000)"
            "  s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));"
            "return [c.width, c.height, btoa(s)];")
        width, height, encoded = data
        self.assertEqual((width, height), (720, 480))
        rgba = base64.b64decode(encoded)
        return bytes(b for i, b in enumerate(rgba) if i % 4 != 3)

    def trace(self):
        return self.js('return lumivard.takeTrace()').splitlines()

    def drop(self, files):
        """Drops files on the page, as a user drops them from a file manager: (name, bytes)."""
        self.js(
            "const [files] = arguments; const transfer = new DataTransfer();"
            "for (const [name, data] of files) {"
            "  const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));"
            "  transfer.items.add(new File([bytes], name)); }"
            "document.getElementById('message').textContent = '';"
            "document.getElementById('display').dispatchEvent(new DragEvent('drop',"
            "  {dataTransfer: transfer, bubbles: true, cancelable: true}));",
            [[name, base64.b64encode(data).decode()] for name, data in files])
        return self.message()

    def message(self):
        deadline = time.monotonic() + 10
        while True:
            text = self.browser.find_element(By.ID, 'message').text
            if text or time.monotonic() > deadline:
                return text
            time.sleep(0.02)

    def assertSamePixels(self, page, native):
        self.assertEqual(len(page), len(native))
        differing = sum(1 for i in range(0, len(page), 3) if page[i:i + 3] != native[i:i + 3])
        self.assertEqual(differing, 0, '%d pixels differ from the native runner\'s' % differing)

    # The cases

    def test_screens_match_the_native_runner(self):
        # (what, page address settings, steps on the page, the native runner's key script after
        #  its first, empty pass, its model and language, whether the traces are the same)
        cases = [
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
            ('help in Russian from the address', 'language=11', ['key:set'], 'set', None, '11', True),
            ('help in Russian after L', '', ['key:language', 'click:set'], 'set', None, '11', False),
            ('help in Russian from the selector', '', ['select:language=11', 'key:set'],
             'set', None, '11', False),
            ('English after L from Russian', 'language=11', ['key:language', 'key:set'],
             'set', None, '0', False),
            ('Russian again after L twice', 'language=11', ['key:language*2', 'click:set'],
             'set', None, '11', True),
            ('browser on the sample card', '', ['key:disp'], 'disp', None, None, True),
            ('browser, five photos up', '', ['click:disp', 'key:up*2', 'click:up*3'],
             'disp,up*5', None, None, True),
            ('calculator with the distance of a photo', '', ['key:disp', 'key:down', 'key:disp'],
             'disp,down,disp', None, None, True),
        ]
        for what, query, steps, keys, model, language, same_trace in cases:
            with self.subTest(what):
                self.load(query)
                self.act(steps)
                page_pixels = self.canvas()
                self.act(['key:menu'])
                page_trace = self.trace()
                native_trace, native_pixels = run_native('none,' + keys if keys else 'none',
                                                         model=model, language=language)
                self.assertSamePixels(page_pixels, native_pixels)
                if same_trace:
                    self.assertEqual(page_trace, native_trace)
                else:
                    # The language changed after the first pass: the passes after it are the same.
                    self.assertEqual(passes_of(page_trace)[1:], passes_of(native_trace)[1:])

    def test_photos_put_on_the_card_show_the_native_runner_s_values(self):
        photos = photo_paths()
        self.assertGreaterEqual(len(photos), 3)
        self.load()
        # The first two chosen with the file chooser, the rest dropped on the page: numbered on.
        chooser = self.browser.find_element(By.ID, 'photos')
        chooser.send_keys('\n'.join(photos[:2]))
        self.assertEqual(self.message(), 'Added DCIM\\100CANON\\IMG_0001.JPG to IMG_0002.JPG.')
        dropped = []
        for path in photos[2:]:
            with open(path, 'rb') as photo:
                dropped.append((os.path.basename(path), photo.read()))
        self.assertEqual(self.drop(dropped), 'Added DCIM\\100CANON\\IMG_0003.JPG to IMG_%04d.JPG.'
                         % len(photos))
        walk = ['disp'] + ['up'] * len(photos)
        self.act(['key:' + key for key in walk] + ['key:menu'])
        page_trace = self.trace()
        with tempfile.TemporaryDirectory() as folder:
            native_trace, _ = run_native('none,' + ','.join(walk), card=card_of(photos, folder))
        shown = [line for line in native_trace if line.startswith('HostDrawText')]
        # Every photo's path was on the screen, and its values under it.
        for number in range(1, len(photos) + 1):
            self.assertTrue(any('IMG_%04d.JPG' % number in line.upper() for line in shown), number)
        self.assertEqual([line for line in page_trace if line.startswith('HostDrawText')], shown)
        self.assertEqual(page_trace, native_trace)

    def test_files_that_are_no_photos_are_named_in_one_line(self):
        self.load()
        with open(photo_paths()[0], 'rb') as photo:
            jpeg = photo.read()
        cases = [
            ('a text file', [('notes.txt', b'f=16.40mm F/5.6\n')],
             'Not used as photos: notes.txt (not a JPEG).'),
            ('a JPEG name on something else', [('IMG_0001.JPG', b'\x89PNG\r\n\x1a\n')],
             'Not used as photos: IMG_0001.JPG (not a JPEG).'),
            ('an empty file', [('empty.jpg', b'')], 'Not used as photos: empty.jpg (not a JPEG).'),
            ('one good among bad ones', [('a.txt', b'text'), ('photo.jpg', jpeg), ('b.gif', b'GIF89a')],
             'Added DCIM\\100CANON\\IMG_0001.JPG. Not used as photos: a.txt (not a JPEG), '
             'b.gif (not a JPEG).'),
        ]
        for what, files, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.drop(files), expected)
        with self.subTest('a file too large'):
            self.js(
                "const bytes = new Uint8Array(32 * 1024 * 1024 + 1); bytes.set([0xFF, 0xD8, 0xFF]);"
                "const transfer = new DataTransfer(); transfer.items.add(new File([bytes], 'huge.jpg'));"
                "document.getElementById('message').textContent = '';"
                "document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true}));")
            self.assertEqual(self.message(), 'Not used as photos: huge.jpg (too large: over 32 MB).')
        with self.subTest('the line stays one line'):
            many = [('file%02d.txt' % n, b'x') for n in range(40)]
            self.assertTrue(self.drop(many).startswith('Not used as photos: file00.txt (not a JPEG)'))
            height, line = self.js(
                "const m = document.getElementById('message');"
                "return [m.getBoundingClientRect().height, parseFloat(getComputedStyle(m).lineHeight)];")
            self.assertLess(height, 1.5 * line)
        with self.subTest('only the good photo is on the card'):
            self.act(['key:disp', 'key:menu'])
            shown = [line for line in self.trace() if line.startswith('HostDrawText')]
            self.assertTrue(any('IMG_0001.JPG' in line.upper() for line in shown))
            self.assertFalse(any('IMG_0002.JPG' in line.upper() for line in shown))

    def test_sample_card_comes_back(self):
        self.load()
        with open(photo_paths()[0], 'rb') as photo:
            self.drop([('photo.jpg', photo.read())])
        self.browser.find_element(By.ID, 'sample-card').click()
        self.act(['key:disp'])
        page_pixels = self.canvas()
        _, native_pixels = run_native('none,disp')
        self.assertSamePixels(page_pixels, native_pixels)

    def test_menu_ends_the_program_and_it_starts_again(self):
        for ending in ['click:menu', 'key:menu', 'key:escape']:
            with self.subTest(ending):
                self.load()
                self.act(['key:set', ending])
                self.assertFalse(self.js('return lumivard.running()'))
                ended = self.browser.find_element(By.ID, 'ended')
                self.assertTrue(ended.is_displayed())
                passes = self.js('return lumivard.passes()')
                self.act(['key:disp', 'click:up'])  # nothing runs once the program has ended
                self.assertEqual(self.js('return lumivard.passes()'), passes)
                self.browser.find_element(By.ID, 'restart').click()
                self.assertFalse(ended.is_displayed())
                self.assertTrue(self.js('return lumivard.running()'))
                _, native_pixels = run_native('none')
                self.assertSamePixels(self.canvas(), native_pixels)

    def test_idle_page_runs_no_passes(self):
        self.load()
        self.assertEqual(self.js('return lumivard.passes()'), 1)  # the first screen's
        time.sleep(1.5)
        self.assertEqual(self.js('return lumivard.passes()'), 1)
        self.act(['key:up', 'click:down', 'key:set'])
        self.assertEqual(self.js('return lumivard.passes()'), 4)
        time.sleep(1)
        self.assertEqual(self.js('return lumivard.passes()'), 4)
        # Keys the camera has not are no passes either.
        ActionChains(self.browser).send_keys('xq1').perform()
        self.assertEqual(self.js('return lumivard.passes()'), 4)

    def test_page_without_its_program_says_so(self):
        self.browser.execute_cdp_cmd('Network.enable', {})
        self.browser.execute_cdp_cmd('Network.setCacheDisabled', {'cacheDisabled': True})
        self.browser.execute_cdp_cmd('Network.setBlockedURLs', {'urls': ['*lumivard.wasm']})
        try:
            self.browser.get(self.server.url + 'index.html')
            self.assertTrue(self.message().startswith('The camera could not start'), self.message())
            self.assertFalse(self.js('return lumivard.ready'))
        finally:
            self.browser.execute_cdp_cmd('Network.setBlockedURLs', {'urls': []})
            self.browser.execute_cdp_cmd('Network.setCacheDisabled', {'cacheDisabled': False})
            # The refused fetch is this case's own console error.
            errors = [entry['message'] for entry in self.browser.get_log('browser')
                      if entry['level'] == 'SEVERE']
        self.assertTrue(any('Failed to fetch' in error for error in errors), errors)

    def test_held_buttons_repeat_and_keyboard_buttons_press_once(self):
        cases = [('the up button held', 'button-up', 'up', True),
                 ('the right button held', 'button-right', 'right', True),
                 ('the set button by Enter', 'button-set', 'set', False)]
        for what, button, key, hold in cases:
            with self.subTest(what):
                self.load()
                element = self.browser.find_element(By.ID, button)
                if hold:
                    ActionChains(self.browser).click_and_hold(element).pause(1.2).release().perform()
                else:
                    self.js('arguments[0].focus()', element)
                    ActionChains(self.browser).send_keys(Keys.ENTER).perform()
                time.sleep(0.3)  # a repeat left running would show here
                presses = self.js('return lumivard.passes()') - 1
                if hold:
                    self.assertGreater(presses, 3)
                else:
                    self.assertEqual(presses, 1)
                page_pixels = self.canvas()
                _, native_pixels = run_native('none,%s*%d' % (key, presses))
                self.assertSamePixels(page_pixels, native_pixels)

    def test_first_screen_within_a_second(self):
        self.load()
        first = self.js('return lumivard.firstScreenMs')
        sys.stderr.write('first screen %.0f ms after the page was asked for\n' % first)
        self.assertLess(first, 1000)

    def test_screenshot_button_saves_the_display_as_png(self):
        self.load()
        self.act(['key:set'])
        saved = self.browser.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "const click = HTMLAnchorElement.prototype.click;"
            "HTMLAnchorElement.prototype.click = function () {"
            "  HTMLAnchorElement.prototype.click = click;"
            "  fetch(this.href).then((r) => r.arrayBuffer()).then((b) => {"
            "    let s = ''; for (const x of new Uint8Array(b)) s += String.fromCharCode(x);"
            "    done([this.download, btoa(s)]); }); };"
            "document.getElementById('screenshot').click();")
        name, encoded = saved
        self.assertTrue(name.startswith('lumivard-') and name.endswith('.png'), name)
        with Image.open(io.BytesIO(base64.b64decode(encoded))) as picture:
            self.assertEqual(picture.format, 'PNG')
            self.assertEqual(picture.size, (720, 480))
            shot = picture.convert('RGB').tobytes()
        _, native_pixels = run_native('none,set')
        self.assertSamePixels(shot, native_pixels)


def write_page_screenshot(path):
    server = Server()
    profile = tempfile.mkdtemp(prefix='lumivard-chromium-')
    browser = open_browser(profile)
    try:
        browser.get(server.url)
        deadline = time.monotonic() + 10
        while not browser.execute_script('return !!(window.lumivard && lumivard.ready)'):
            if time.monotonic() > deadline:
                raise RuntimeError('the page never showed its first screen')
            time.sleep(0.02)
        browser.find_element(By.ID, 'button-disp').click()
        browser.save_screenshot(path)
    finally:
        browser.quit()
        server.stop()
        shutil.rmtree(profile, ignore_errors=True)


def main():
    global RUNNER
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument('--runner', required=True)
    parser.add_argument('--screenshot')
    known, rest = parser.parse_known_args()
    RUNNER = os.path.abspath(known.runner)
    if not os.path.isfile(os.path.join(SOURCE, 'build-web', 'lumivard.wasm')):
        sys.exit('page_test: no page in build-web/: run bash scripts/build-web.sh first')
    if known.screenshot:
        write_page_screenshot(known.screenshot)
        return
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
