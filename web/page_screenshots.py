#!/usr/bin/python3
"""Pictures of the web page for the README, in the headless Chromium that the page's test uses:

    page_screenshots.py [FOLDER]     (docs/screens by default)

web-page.png, the page on a desktop (1280 x 720) on the browser screen of the sample card; and
web-page-phone.png, the page on a phone (390 x 844, two device pixels to each, touch) on the
calculator. The page is built in build-web/ (scripts/build-web.sh).
"""

import base64
import os
import sys
import time

import page_driver
from page_driver import DESKTOP, PHONE

# (file, the viewport, the device pixels to each of its pixels, the steps on the page)
PICTURES = [
    ('web-page.png', DESKTOP, 1, ['click:disp']),
    ('web-page-phone.png', PHONE, 2, ['tap:up', 'tap:right', 'tap:up', 'tap:up']),
]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(page_driver.SOURCE, 'docs', 'screens')
    if not os.path.isfile(os.path.join(page_driver.PAGE_BUILD, 'lumivard.wasm')):
        sys.exit('page_screenshots: no page in build-web/: run bash scripts/build-web.sh first')
    os.makedirs(folder, exist_ok=True)
    page = page_driver.Page()
    try:
        for name, metrics, scale, steps in PICTURES:
            page.emulate(dict(metrics, deviceScaleFactor=scale))
            page.browser.get(page.server.url)
            page.wait_ready()
            page.act(steps)
            time.sleep(0.5)  # a finger's press shows a moment after it lifts
            shot = page.cdp('Page.captureScreenshot', {'format': 'png'})
            with open(os.path.join(folder, name), 'wb') as picture:
                picture.write(base64.b64decode(shot['data']))
    finally:
        page.close()


if __name__ == '__main__':
    main()
