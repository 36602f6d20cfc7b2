"""The web page in a real headless Chromium: its server, a browser on it, and what a test or a
screenshot does with them (press keys, click and tap the camera's buttons, drop files, read the
canvas and the trace, take a viewport of a phone).

The page is built in build-web/ (scripts/build-web.sh), or in the folder a test names, and served
by scripts/serve-web.sh.
"""

import base64
import http.server
import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAGE_BUILD = os.path.join(SOURCE, 'build-web')
CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'

# The window's keys as the page takes them, by key name.
KEYS = {'up': Keys.ARROW_UP, 'down': Keys.ARROW_DOWN, 'left': Keys.ARROW_LEFT,
        'right': Keys.ARROW_RIGHT, 'disp': 'd', 'set': 's', 'menu': 'm', 'escape': Keys.ESCAPE,
        'language': 'l'}

# A phone as headless Chromium takes it: the viewport in CSS pixels, three device pixels to
# each, a mobile browser's viewport rules, and touch.
PHONE = {'width': 390, 'height': 844, 'deviceScaleFactor': 3, 'mobile': True}
DESKTOP = {'width': 1280, 'height': 720, 'deviceScaleFactor': 1, 'mobile': False}


# A name the browser takes for this machine but does not trust as it trusts 127.0.0.1.
INSECURE_HOST = 'camera.test'


def free_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


class Server:
    """scripts/serve-web.sh on a free port of this machine, serving the page built in `page`."""

    def __init__(self, page=PAGE_BUILD):
        self.port = free_port()
        self.process = subprocess.Popen(
            ['bash', os.path.join(SOURCE, 'scripts', 'serve-web.sh'), str(self.port)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ, WEB_BUILD_DIR=page))
        self.url = 'http://127.0.0.1:%d/' % self.port
        self.insecure_url = 'http://%s:%d/' % (INSECURE_HOST, self.port)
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


class FolderServer:
    """A folder served on a free port of this machine as serve-web.sh serves build-web/, by the
    same handler, for as long as a test needs it: the folder it serves can change, as a new build
    changes the files, and it can stop, as a network goes away."""

    class Handler(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *arguments):
            pass

    def __init__(self, folder):
        self.folder = folder
        self.server = http.server.ThreadingHTTPServer(
            ('127.0.0.1', 0), lambda *arguments: self.Handler(*arguments, directory=self.folder))
        self.url = 'http://127.0.0.1:%d/' % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        if self.thread is not None:
            self.server.shutdown()
            self.server.server_close()
            self.thread = None


def open_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                     '--disable-background-networking', '--disable-component-update',
                     '--disable-sync', '--hide-scrollbars', '--window-size=1280,900',
                     # The served page at an address that is no secure context: another name for
                     # this machine.
                     '--host-resolver-rules=MAP %s 127.0.0.1' % INSECURE_HOST,
                     '--user-data-dir=' + profile]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')  # Chromium's sandbox refuses to run as root
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


class Page:
    """A browser on the page built in `page`, served, started and ended with the object."""

    def __init__(self, page=PAGE_BUILD):
        self.folder = page
        self.server = Server(page)
        self.profile = tempfile.mkdtemp(prefix='lumivard-chromium-')
        try:
            self.browser = open_browser(self.profile)
        except Exception:
            self.server.stop()
            shutil.rmtree(self.profile, ignore_errors=True)
            raise

    def close(self):
        try:
            self.browser.quit()
        finally:
            self.server.stop()
            shutil.rmtree(self.profile, ignore_errors=True)

    def js(self, script, *arguments):
        return self.browser.execute_script(script, *arguments)

    def cdp(self, command, parameters=None):
        return self.browser.execute_cdp_cmd(command, parameters or {})

    def emulate(self, metrics, touch=None):
        """The viewport of `metrics` (Emulation.setDeviceMetricsOverride's), with touch when
        `touch` is true (by default, for a mobile one); None goes back to the window's own."""
        if metrics is None:
            self.cdp('Emulation.clearDeviceMetricsOverride')
            self.cdp('Emulation.setTouchEmulationEnabled', {'enabled': False})
            self.cdp('Emulation.setEmitTouchEventsForMouse', {'enabled': False})
            return
        self.cdp('Emulation.setDeviceMetricsOverride', dict(metrics))
        touch = metrics.get('mobile', False) if touch is None else touch
        self.cdp('Emulation.setTouchEmulationEnabled', {'enabled': touch, 'maxTouchPoints': 5 if touch else 1})
        self.cdp('Emulation.setEmitTouchEventsForMouse', {'enabled': touch, 'configuration':
                                                          'mobile' if touch else 'desktop'})

    def forget(self):
        """Lets go of all the browser keeps for the page at both its addresses: the photos it
        kept, its service worker and the files that one cached."""
        self.browser.get('about:blank')
        for url in (self.server.url, self.server.insecure_url):
            self.cdp('Storage.clearDataForOrigin', {'origin': url.rstrip('/'), 'storageTypes': 'all'})

    def open(self, query='', path='index.html', trace=True, keep=False):
        """Loads the page (with its trace kept, unless `trace` is false) and waits for its first
        screen; unless `keep` is true, afresh, as on a first visit."""
        if not keep:
            self.forget()
        parts = (['trace'] if trace else []) + ([query] if query else [])
        self.browser.get(self.server.url + path + ('?' + '&'.join(parts) if parts else ''))
        self.wait_ready()

    def wait_ready(self, timeout=10):
        deadline = time.monotonic() + timeout
        while not self.js('return !!(window.lumivard && lumivard.ready)'):
            if time.monotonic() > deadline:
                raise AssertionError('the page never showed its first screen')
            time.sleep(0.02)

    def element(self, element_id):
        return self.browser.find_element(By.ID, element_id)

    def act(self, steps):
        """Steps: 'key:NAME' for a key of the window, 'click:NAME' for a button of the camera's
        back, 'tap:NAME' for a touch on it, 'select:ID=VALUE' for a setting; '*N' repeats a
        step."""
        for step in steps:
            step, _, repeat = step.partition('*')
            kind, _, what = step.partition(':')
            for _ in range(int(repeat or 1)):
                if kind == 'key':
                    ActionChains(self.browser).send_keys(KEYS[what]).perform()
                elif kind == 'click':
                    self.element('button-' + what).click()
                elif kind == 'tap':
                    self.tap(self.element('button-' + what))
                elif kind == 'select':
                    element, _, value = what.partition('=')
                    self.browser.find_element(
                        By.CSS_SELECTOR, '#%s option[value="%s"]' % (element, value)).click()
                else:
                    raise ValueError(step)

    def tap(self, element):
        """A finger's short touch in the middle of `element`, as a phone reports it."""
        box = self.js('const r = arguments[0].getBoundingClientRect();'
                      'return [r.left + r.width / 2, r.top + r.height / 2];', element)
        point = {'x': box[0], 'y': box[1]}
        self.cdp('Input.dispatchTouchEvent', {'type': 'touchStart', 'touchPoints': [point]})
        self.cdp('Input.dispatchTouchEvent', {'type': 'touchEnd', 'touchPoints': []})

    def canvas(self):
        """The display's RGB pixels and its size in pixels."""
        width, height, encoded = self.js(
            "const c = document.getElementById('display');"
            "const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
            "let s = ''; for (let i = 0; i < d.length; i += 0x8000)"
            "  s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));"
            "return [c.width, c.height, btoa(s)];")
        rgba = base64.b64decode(encoded)
        return bytes(b for i, b in enumerate(rgba) if i % 4 != 3), (width, height)

    def trace(self):
        return self.js('return lumivard.takeTrace()').splitlines()

    def drop(self, files):
        """Drops files on the page, as a user drops them from a file manager: (name, bytes).
        Returns the line the page then shows."""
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

    def drop_generated(self, files, timeout=10):
        """Drops files made in the page itself, for sizes not worth sending over: (name, size),
        each starting as a JPEG does and zero after. Returns the line the page then shows, waited
        for up to `timeout` seconds."""
        self.js(
            "const [files] = arguments; const transfer = new DataTransfer();"
            "for (const [name, size] of files) {"
            "  const bytes = new Uint8Array(size); bytes.set([0xFF, 0xD8, 0xFF].slice(0, size));"
            "  transfer.items.add(new File([bytes], name)); }"
            "document.getElementById('message').textContent = '';"
            "document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true}));",
            [list(file) for file in files])
        return self.message(timeout)

    def downloaded(self, button):
        """Clicks the button with the id `button` and returns the name and the bytes of the file it
        offers as a download, as the browser's link hands it over."""
        name, encoded = self.browser.execute_async_script(
            "const [button, done] = arguments;"
            "const click = HTMLAnchorElement.prototype.click;"
            "HTMLAnchorElement.prototype.click = function () {"
            "  HTMLAnchorElement.prototype.click = click;"
            "  fetch(this.href).then((r) => r.arrayBuffer()).then((b) => {"
            "    let s = ''; for (const x of new Uint8Array(b)) s += String.fromCharCode(x);"
            "    done([this.download, btoa(s)]); }); };"
            "document.getElementById(button).click();", button)
        return name, base64.b64decode(encoded)

    def remove_photos(self):
        """Clicks the button that removes the photos added; returns the line the page then shows."""
        self.js("document.getElementById('message').textContent = ''")
        self.element('remove-photos').click()
        return self.message()

    def message(self, timeout=10):
        """The line below the display, once there is one."""
        deadline = time.monotonic() + timeout
        while True:
            text = self.js("return document.getElementById('message').textContent")
            if text or time.monotonic() > deadline:
                return text
            time.sleep(0.02)

    def message_matching(self, pattern, timeout=10):
        """The line below the display once it matches the regular expression `pattern`, or as it
        is after `timeout` seconds: the page adds to its line as the work it started finishes (the
        kept photos come back after the first screen)."""
        deadline = time.monotonic() + timeout
        while True:
            text = self.js("return document.getElementById('message').textContent")
            if re.search(pattern, text) or time.monotonic() > deadline:
                return text
            time.sleep(0.02)

    def accessibility(self):
        """What a screen reader is told of the page: Chromium's accessibility tree, as a list of
        its nodes, each (role, name, properties by name, [child nodes]), from the root."""
        nodes = {node['nodeId']: node for node in self.cdp('Accessibility.getFullAXTree')['nodes']}

        def told(node):
            return (node.get('role', {}).get('value'), node.get('name', {}).get('value'),
                    {item['name']: item['value'].get('value') for item in node.get('properties', [])},
                    [told(nodes[child]) for child in node.get('childIds', []) if child in nodes])
        roots = [node for node in nodes.values() if node.get('role', {}).get('value') == 'RootWebArea']
        return [told(root) for root in roots]

    def console_errors(self):
        return [entry['message'] for entry in self.browser.get_log('browser')
                if entry['level'] == 'SEVERE']
