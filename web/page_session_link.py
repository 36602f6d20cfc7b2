#!/usr/bin/python3
"""The address of a session as the web page's Copy link makes it, in the headless Chromium that
the page's test uses:

    page_session_link.py FILE.session

opens the session with the page's "Open session" and prints what follows the '#' of the address
it then has. The page is built in build-web/ (scripts/build-web.sh).
"""

import os
import sys
import time

import page_driver


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: page_session_link.py FILE.session')
    if not os.path.isfile(os.path.join(page_driver.PAGE_BUILD, 'lumivard.wasm')):
        sys.exit('page_session_link: no page in build-web/: run bash scripts/build-web.sh first')
    page = page_driver.Page()
    try:
        page.open()
        page.element('session-file').send_keys(os.path.abspath(sys.argv[1]))
        deadline = time.monotonic() + 60
        while not page.message().startswith('Replayed') or page.js('return lumivard.replaying()'):
            if time.monotonic() > deadline:
                sys.exit('page_session_link: the page did not replay the session: ' + page.message())
            time.sleep(0.05)
        print(page.js('return lumivard.sessionLink()'))
    finally:
        page.close()


if __name__ == '__main__':
    main()
