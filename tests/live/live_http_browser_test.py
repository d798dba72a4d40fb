#!/usr/bin/env python3
"""The page of vora-live's HTTP server in a real browser: headless Chromium, driven through
its DevTools protocol on a pipe (--remote-debugging-pipe), at a phone's width, while
vora-live plays on the virtual devices.

  - Two screenshots a second apart: the meters lit (their bars have width) and the pictures
    differ. They stay in the work directory (page-1.png, page-2.png) for a person to look at.
  - With the token in the page's address fragment, a mouse press on "Comp Bypass" makes the
    band gain reductions in /status drop to 0.

usage: live_http_browser_test.py VORA_LIVE WORK_DIR
Exit 77 (skipped) when chromium is missing.
"""
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

LIVE, WORK = sys.argv[1:3]
TOKEN = "browser-test-token-0123456789"
failures = []


def check(condition, text):
    print(("ok   " if condition else "FAIL ") + text, flush=True)
    if not condition:
        failures.append(text)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def get(url):
    try:
        with urllib.request.urlopen(url, timeout=5) as r:
            return r.status, r.read().decode()
    except Exception as e:  # noqa: BLE001 - any failure is "not yet"
        return 0, str(e)


def wait_for(predicate, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.1)
    return False


class Browser:
    """Chromium with the DevTools protocol on fds 3 (commands in) and 4 (answers out)."""

    def __init__(self, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        def fds():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        args = ["chromium", "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                "--remote-debugging-pipe", "--hide-scrollbars", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.log = open(os.path.join(WORK, "chromium.log"), "w")
        self.process = subprocess.Popen(args, preexec_fn=fds, pass_fds=(3, 4), stdout=self.log, stderr=self.log)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.session = None

    def call(self, method, params=None, session=True, timeout=30):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            while b"\0" in self.buffer:
                raw, _, self.buffer = self.buffer.partition(b"\0")
                answer = json.loads(raw)
                if answer.get("id") == self.next_id:
                    if "error" in answer:
                        raise RuntimeError("%s: %s" % (method, answer["error"]))
                    return answer.get("result", {})
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self.buffer += chunk
        raise RuntimeError(method + ": no answer")

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        return result.get("result", {}).get("value")

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
        return os.path.getsize(path)

    def close(self):
        try:
            self.call("Browser.close", session=False, timeout=5)
        except Exception:  # noqa: BLE001 - it ends below anyway
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


def main():
    if not shutil.which("chromium"):
        print("SKIPPED: chromium is not installed (apt-get install chromium)")
        return 77
    token_file = os.path.join(WORK, "token")
    with open(token_file, "w") as f:
        f.write(TOKEN + "\n")
    os.chmod(token_file, 0o600)
    port = free_port()
    url = "http://127.0.0.1:%d" % port
    log = open(os.path.join(WORK, "live.log"), "w")
    live = subprocess.Popen([LIVE, "--in", "Virtual Test Signal", "--out", "Virtual Null Output", "--http", str(port),
                             "--http-token-file", token_file, "--status", "60"],
                            env=dict(os.environ, VORA_WAVE_BACKENDS="virtual"), stdout=log, stderr=log)
    profile = tempfile.mkdtemp(dir=WORK, prefix="profile-")
    browser = None
    try:
        check(wait_for(lambda: get(url + "/health")[0] == 200, 15), "vora-live on air with its server")
        browser = Browser(profile)
        target = browser.call("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        browser.session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True},
                                       session=False)["sessionId"]
        browser.call("Page.enable")
        browser.call("Emulation.setDeviceMetricsOverride",
                     {"width": 390, "height": 1500, "deviceScaleFactor": 1, "mobile": True})
        browser.call("Page.navigate", {"url": url + "/#token=" + TOKEN})
        lit = lambda: browser.evaluate(  # noqa: E731
            "Array.from(document.querySelectorAll('#meters .bar > i')).filter(i => parseFloat(i.style.width) > 0).length")
        check(wait_for(lambda: (lit() or 0) >= 6, 10), "the page's meters are lit (%s bars with width)" % lit())
        check(browser.evaluate("document.getElementById('state').textContent") == "on air", "the page says on air")
        check(browser.evaluate("document.documentElement.scrollWidth") <= 390, "the page fits a phone's width (390 px)")
        first = os.path.join(WORK, "page-1.png")
        second = os.path.join(WORK, "page-2.png")
        values1 = browser.evaluate("Array.from(document.querySelectorAll('#meters .value')).map(v => v.textContent).join(' ')")
        browser.screenshot(first)
        time.sleep(1.0)
        values2 = browser.evaluate("Array.from(document.querySelectorAll('#meters .value')).map(v => v.textContent).join(' ')")
        browser.screenshot(second)
        print("meters: %s | %s" % (values1, values2))
        with open(first, "rb") as a, open(second, "rb") as b:
            check(a.read() != b.read(), "two screenshots a second apart differ")
        check(values1 != values2, "the meters' figures changed within the second")
        check(browser.evaluate("document.getElementById('events').children.length") >= 1, "the page lists events")

        # Comp Bypass, pressed with the mouse.
        rect = browser.evaluate("(() => { const b = document.querySelector('button[data-key=\"Comp Bypass\"]');"
                                " b.scrollIntoView(); const r = b.getBoundingClientRect();"
                                " return [r.x + r.width / 2, r.y + r.height / 2, b.offsetParent !== null]; })()")
        check(rect and rect[2], "the page shows the controls when given the token")
        for kind in ("mousePressed", "mouseReleased"):
            browser.call("Input.dispatchMouseEvent",
                         {"type": kind, "x": rect[0], "y": rect[1], "button": "left", "clickCount": 1})
        gr = lambda: json.loads(get(url + "/status")[1] or "{}").get("band_gr_db")  # noqa: E731
        check(wait_for(lambda: gr() == [0.0, 0.0, 0.0, 0.0], 5), "Comp Bypass pressed: the band reductions drop to 0 (%s)" % gr())
        check(wait_for(lambda: browser.evaluate(
            "document.querySelector('button[data-key=\"Comp Bypass\"]').getAttribute('aria-pressed')") == "true", 3),
            "the page shows Comp Bypass on")
        browser.screenshot(os.path.join(WORK, "page-bypass.png"))
    finally:
        if browser:
            browser.close()
        live.terminate()
        try:
            live.wait(10)
        except subprocess.TimeoutExpired:
            live.kill()
        log.close()
        shutil.rmtree(profile, ignore_errors=True)
    with open(os.path.join(WORK, "live.log")) as f:
        text = f.read()
    check("Comp Bypass on" in text and "127.0.0.1" in text, "the change is an event with the client's address")
    if failures:
        print(text[-2000:])
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
