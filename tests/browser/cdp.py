"""cdp.py - a small DevTools-protocol client for Debian's headless chromium.

It starts the browser with --remote-debugging-pipe (the protocol over two pipes, messages
ended by a NUL byte), so it needs no network port and no package beyond Python's own library.

    with Browser() as browser:
        page = browser.open("file:///tmp/page.html")
        page.evaluate("document.title")
        page.click(100, 200)
        png = page.screenshot()
"""
import base64
import fcntl
import json
import os
import select
import shutil
import subprocess
import tempfile
import time

CHROMIUM = os.environ.get("ZPB_CHROMIUM", "/usr/bin/chromium")
# How long one protocol answer may take; large pages take a while to lay out.
DEFAULT_TIMEOUT = float(os.environ.get("ZPB_CDP_TIMEOUT", "120"))


class ProtocolError(Exception):
    pass


class Browser:
    def __init__(self, width=1280, height=860):
        self.width, self.height = width, height
        self.profile = tempfile.mkdtemp(prefix="zpb-chromium-")
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()
        args = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-extensions", "--mute-audio", "--hide-scrollbars",
                "--user-data-dir=" + self.profile, "--remote-debugging-pipe",
                "--window-size=%d,%d" % (width, height)]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # the sandbox refuses to run as root
        args.append("about:blank")

        def pipes():  # the browser reads fd 3 and writes fd 4
            # Copies above both first: a pipe end may itself be fd 3 or 4.
            r = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD, 10)
            w = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD, 10)
            os.dup2(r, 3)
            os.dup2(w, 4)
            os.close(r)
            os.close(w)

        self.process = subprocess.Popen(args, preexec_fn=pipes, pass_fds=(),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        close_fds=False)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._buffer = b""
        self._next_id = 0
        self.events = []  # (session, method, params) as they arrive

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        try:
            self.send("Browser.close", timeout=10)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for fd in (self._to_browser, self._from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self.profile, ignore_errors=True)

    def _read_message(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise ProtocolError("no answer from the browser in time")
            ready, _, _ = select.select([self._from_browser], [], [], left)
            if ready:
                chunk = os.read(self._from_browser, 1 << 20)
                if not chunk:
                    raise ProtocolError("the browser closed its pipe")
                self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=None, timeout=DEFAULT_TIMEOUT):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._read_message(deadline)
            if answer.get("id") == self._next_id:
                if "error" in answer:
                    raise ProtocolError("%s: %s" % (method, answer["error"]))
                return answer.get("result", {})
            if "method" in answer:
                self.events.append((answer.get("sessionId"), answer["method"], answer.get("params", {})))

    def wait_event(self, method, session, timeout=DEFAULT_TIMEOUT, since=0):
        """The first event of method for session among those from index `since` on (take
        len(events) before the action that causes it), waiting for it to come."""
        deadline = time.monotonic() + timeout
        seen = since
        while True:
            for s, m, p in self.events[seen:]:
                if s == session and m == method:
                    return p
            seen = len(self.events)
            answer = self._read_message(deadline)
            if "method" in answer:
                self.events.append((answer.get("sessionId"), answer["method"], answer.get("params", {})))

    def open(self, url, timeout=DEFAULT_TIMEOUT):
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        page = Page(self, session)
        for domain in ("Page", "Runtime", "Network", "Log"):
            self.send(domain + ".enable", session=session)
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": self.width, "height": self.height, "deviceScaleFactor": 1, "mobile": False},
                  session=session)
        since = len(self.events)
        self.send("Page.navigate", {"url": url}, session=session)
        self.wait_event("Page.loadEventFired", session, timeout, since)
        return page


class Page:
    def __init__(self, browser, session):
        self.browser, self.session = browser, session

    def send(self, method, params=None, timeout=DEFAULT_TIMEOUT):
        return self.browser.send(method, params, self.session, timeout)

    def evaluate(self, expression, timeout=DEFAULT_TIMEOUT):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, timeout)
        if "exceptionDetails" in result:
            raise ProtocolError("script failed: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def _mouse(self, kind, x, y, **extra):
        params = {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1}
        params.update(extra)
        self.send("Input.dispatchMouseEvent", params)

    def click(self, x, y):
        self._mouse("mouseMoved", x, y, button="none")
        self._mouse("mousePressed", x, y)
        self._mouse("mouseReleased", x, y)

    def hover(self, x, y):
        self._mouse("mouseMoved", x, y, button="none")

    def wheel(self, x, y, delta_y):
        self.send("Input.dispatchMouseEvent", {"type": "mouseWheel", "x": x, "y": y,
                                               "deltaX": 0, "deltaY": delta_y})

    def key(self, key, code=None, text=None):
        params = {"type": "keyDown", "key": key, "code": code or key}
        if text:
            params["text"] = text
        self.send("Input.dispatchKeyEvent", params)
        self.send("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "code": code or key})

    def screenshot(self):
        return base64.b64decode(self.send("Page.captureScreenshot", {"format": "png"})["data"])

    def events(self, method=None):
        return [p for s, m, p in self.browser.events
                if s == self.session and (method is None or m == method)]

    def errors(self):
        """Script errors: uncaught exceptions, console errors, error log entries."""
        out = ["exception: %s" % p.get("exceptionDetails", {}).get("text") for p in
               self.events("Runtime.exceptionThrown")]
        out += ["console: %s" % [a.get("value") for a in p.get("args", [])]
                for p in self.events("Runtime.consoleAPICalled") if p.get("type") == "error"]
        out += ["log: %s" % p["entry"].get("text") for p in self.events("Log.entryAdded")
                if p["entry"].get("level") == "error"]
        return out

    def requests(self):
        """Every URL the page asked for, the document itself included."""
        return [p["request"]["url"] for p in self.events("Network.requestWillBeSent")]
