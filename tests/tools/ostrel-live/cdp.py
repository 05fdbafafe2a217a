"""Headless Chromium driven over the DevTools protocol on a pipe
(--remote-debugging-pipe: commands in on fd 3, answers out on fd 4, each a
JSON text ended by NUL), with nothing but the standard library. The page
stays open while the test changes the log under it."""
import fcntl
import json
import os
import subprocess
import tempfile
import threading
import time


class Chromium:
    def __init__(self, size="1200,900"):
        self.profile = tempfile.TemporaryDirectory(prefix="ostrel-live-chromium-")
        # What Chromium says, shown when it ends early.
        self.log = tempfile.TemporaryFile()
        to_chromium_read, self.to_chromium = os.pipe()
        self.from_chromium, from_chromium_write = os.pipe()
        # Above 4, so that placing them on 3 and 4 cannot clobber either.
        moved = [fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
                 for fd in (to_chromium_read, from_chromium_write)]
        os.close(to_chromium_read)
        os.close(from_chromium_write)
        to_chromium_read, from_chromium_write = moved

        def fds():
            os.dup2(to_chromium_read, 3)
            os.dup2(from_chromium_write, 4)

        # Offline but for the loopback address: a proxy that reaches nothing,
        # which Chromium passes by for loopback addresses of its own accord.
        self.proc = subprocess.Popen(
            ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
             "--remote-debugging-pipe", f"--user-data-dir={self.profile.name}",
             f"--window-size={size}", "--proxy-server=http://127.0.0.1:9",
             "about:blank"],
            preexec_fn=fds, close_fds=False, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=self.log)
        os.close(to_chromium_read)
        os.close(from_chromium_write)
        self.next_id = 0
        self.answers = {}
        self.lock = threading.Condition()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target,
                                 flatten=True)["sessionId"]

    def read(self):
        buffer = b""
        while True:
            chunk = os.read(self.from_chromium, 65536)
            if not chunk:
                break
            buffer += chunk
            while b"\0" in buffer:
                message, buffer = buffer.split(b"\0", 1)
                data = json.loads(message)
                if "id" in data:
                    with self.lock:
                        self.answers[data["id"]] = data
                        self.lock.notify_all()
        with self.lock:
            self.answers[None] = {"error": "chromium ended"}
            self.lock.notify_all()

    def call(self, method, session=None, timeout=60, **params):
        with self.lock:
            self.next_id += 1
            ident = self.next_id
        message = {"id": ident, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        try:
            os.write(self.to_chromium, json.dumps(message).encode() + b"\0")
        except BrokenPipeError:
            self.log.seek(0)
            raise RuntimeError("chromium ended: " + self.log.read()[-2000:].decode(
                errors="replace")) from None
        deadline = time.monotonic() + timeout
        with self.lock:
            while ident not in self.answers:
                if None in self.answers:
                    self.log.seek(0)
                    raise RuntimeError("chromium ended: " + self.log.read()[-2000:].decode(
                        errors="replace"))
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(method)
                self.lock.wait(left)
            answer = self.answers.pop(ident)
        if "error" in answer:
            raise RuntimeError(f"{method}: {answer['error']}")
        return answer["result"]

    def open(self, url):
        self.call("Page.navigate", session=self.session, url=url)

    def eval(self, expression):
        result = self.call("Runtime.evaluate", session=self.session, expression=expression,
                           returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, what, timeout=30):
        """Until `expression` is true on the page; the last value on failure."""
        deadline = time.monotonic() + timeout
        value = None
        while time.monotonic() < deadline:
            try:
                value = self.eval(expression)
            except RuntimeError:
                value = None
            if value:
                return value
            time.sleep(0.1)
        raise AssertionError(f"the page never showed {what} (last: {value!r})")

    def close(self):
        try:
            self.call("Browser.close", timeout=10)
        except (RuntimeError, TimeoutError, OSError):
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self.to_chromium)
        self.log.close()
        self.profile.cleanup()
