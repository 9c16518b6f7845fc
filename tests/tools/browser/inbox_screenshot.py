"""A screenshot of a running gateway's web inbox, in the headless Chromium of the
browser test: the list, and the detail of one request when asked.

Usage: inbox_screenshot.py INBOX_URL OUT.png [REQUEST_NUMBER]
Exits 77 where Chromium or ChromeDriver is missing.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver  # noqa: E402


def main():
    url, out = sys.argv[1:3]
    number = sys.argv[3] if len(sys.argv) > 3 else None
    found = webdriver.find_browser()
    if not found:
        print("no screenshot: chromium and chromedriver are needed")
        return webdriver.SKIP
    # Tall enough for a request's fields and its raw record beside the list.
    with webdriver.Browser(*found, window=(1440, 1560)) as browser:
        browser.open(url)
        browser.wait_for('document.body.dataset.live === "1" && '
                         'document.getElementById("counts").textContent !== ""', "the inbox")
        if number:
            browser.click('#rows tr[data-number="%s"]' % number)
            browser.wait_for('document.getElementById("detail").dataset.number === "%s"' % number,
                             "the detail")
        browser.screenshot(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
