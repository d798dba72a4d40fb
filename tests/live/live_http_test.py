#!/usr/bin/env python3
"""vora-live's HTTP server on the virtual devices, with curl and with hostile clients.

  1. Read only: /health, /status, /metrics (parsed as the Prometheus text format), /events,
     the page and its files; unknown paths and other methods refused.
  2. Control with the token: none and a wrong one refused (and a timing probe), the bypass
     switches, one control by key, a settings file loaded by name; names that reach outside
     the settings directory (../, %2e%2e, absolute, a symbolic link out) refused.
  3. Hostile clients: 1,000 held connections (slowloris), 64 KiB of headers, a 10 MB body,
     malformed request lines. Each refused or timed out; vora-live answers afterwards and
     its status lines show no pad and no drop meanwhile.
  4. Start-up refusals: a token file others may read; no control endpoint without one.

usage: live_http_test.py VORA_LIVE WORK_DIR STATION_SET
"""
import json
import os
import re
import resource
import shutil
import socket
import statistics
import subprocess
import sys
import threading
import time
import urllib.parse

LIVE, WORK, STATION = sys.argv[1:4]
ENV = dict(os.environ, VORA_WAVE_BACKENDS="virtual")
DEVICES = ["--in", "Virtual Test Signal", "--out", "Virtual Null Output"]
TOKEN = "t0k3n-for-the-test-0123456789abcdef"
failures = []


def check(condition, text):
    print(("ok   " if condition else "FAIL ") + text, flush=True)
    if not condition:
        failures.append(text)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def curl(*args, timeout=10):
    """(status code, body) through curl."""
    out = subprocess.run(["curl", "-s", "-S", "--max-time", str(timeout), "-w", "\n%{http_code}", *args],
                         capture_output=True, text=True)
    body, _, code = out.stdout.rpartition("\n")
    return int(code or 0), body


class Live:
    def __init__(self, *args):
        self.log = open(os.path.join(WORK, "live-%d.jsonl" % time.monotonic_ns()), "w+")
        self.process = subprocess.Popen([LIVE, *args], stdout=self.log, stderr=subprocess.STDOUT, env=ENV, text=True)

    def lines(self):
        self.log.flush()
        with open(self.log.name) as f:
            return [json.loads(l) for l in f if l.startswith("{")]

    def text(self):
        with open(self.log.name) as f:
            return f.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        try:
            return self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return None


def parse_prometheus(text):
    """The text exposition format, strictly: HELP and TYPE before the samples of a family,
    names and labels well formed, values numbers. {name: [(labels, value)]} or raises."""
    name_re = r"[a-zA-Z_:][a-zA-Z0-9_:]*"
    sample_re = re.compile(r"^(%s)(\{(?:[a-zA-Z_][a-zA-Z0-9_]*=\"(?:[^\"\\\n]|\\.)*\",?)*\})? "
                           r"(-?[0-9.]+(?:[eE][-+]?[0-9]+)?|[+-]Inf|NaN)$" % name_re)
    families, types, samples = {}, {}, {}
    if not text.endswith("\n"):
        raise ValueError("no final line break")
    for line in text.split("\n")[:-1]:
        if line.startswith("# HELP "):
            name = line.split(" ")[2]
            if name in families:
                raise ValueError("HELP twice for " + name)
            families[name] = True
        elif line.startswith("# TYPE "):
            parts = line.split(" ")
            if len(parts) != 4 or parts[3] not in ("counter", "gauge", "histogram", "summary", "untyped"):
                raise ValueError("bad TYPE line: " + line)
            if parts[2] in samples:
                raise ValueError("TYPE after samples of " + parts[2])
            types[parts[2]] = parts[3]
        elif line.startswith("#") or not line:
            raise ValueError("stray line: %r" % line)
        else:
            m = sample_re.match(line)
            if not m:
                raise ValueError("bad sample: %r" % line)
            name = m.group(1)
            if name not in types:
                raise ValueError("sample without TYPE: " + name)
            if types[name] == "counter" and not name.endswith("_total"):
                raise ValueError("counter without _total: " + name)
            samples.setdefault(name, []).append((m.group(2) or "", float(m.group(3))))
    return samples


def read_events(base, seconds):
    """The /events messages that arrive within seconds."""
    messages = []
    with socket.create_connection(("127.0.0.1", base)) as s:
        s.sendall(b"GET /events HTTP/1.1\r\nHost: x\r\n\r\n")
        s.settimeout(0.5)
        data = b""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                chunk = s.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                break
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    for m in re.finditer(rb"data: (\{.*?\})\n\n", body):
        messages.append(json.loads(m.group(1)))
    return head.decode("latin-1"), messages


def status(url):
    code, body = curl(url + "/status")
    return json.loads(body) if code == 200 else {}


def wait_for(predicate, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.1)
    return False


def raw(port, data, read=True, timeout=5):
    """Sends bytes, returns what came back before the server closed (or the time-out)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        try:
            s.sendall(data)
        except OSError:
            pass  # the server closed while we sent: refused
        back = b""
        if read:
            try:
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    back += chunk
            except (socket.timeout, ConnectionResetError):
                pass
        return back


def main():
    settings_dir = os.path.join(WORK, "settings")
    os.makedirs(settings_dir)
    shutil.copy(STATION, os.path.join(settings_dir, "station.set"))
    outside = os.path.join(WORK, "outside.set")
    shutil.copy(STATION, outside)
    os.symlink(outside, os.path.join(settings_dir, "link.set"))
    token_file = os.path.join(WORK, "token")
    with open(token_file, "w") as f:
        f.write(TOKEN + "\n")
    os.chmod(token_file, 0o600)

    # 4. Start-up refusals.
    loose = os.path.join(WORK, "loose-token")
    with open(loose, "w") as f:
        f.write(TOKEN + "\n")
    os.chmod(loose, 0o644)
    refused = subprocess.run([LIVE, *DEVICES, "--http", str(free_port()), "--http-token-file", loose],
                             capture_output=True, text=True, env=ENV, timeout=20)
    check(refused.returncode != 0 and "owner only" in refused.stderr,
          "a token file others may read is refused at start (%d: %s)" % (refused.returncode, refused.stderr.strip()[-120:]))
    bad = subprocess.run([LIVE, *DEVICES, "--http", "127.0.0.1:99999"], capture_output=True, text=True, env=ENV, timeout=20)
    check(bad.returncode == 2, "--http with a bad port is refused (%d)" % bad.returncode)

    port = free_port()
    plain = Live(*DEVICES, "--http", str(port), "--status", "1", "--json")
    url = "http://127.0.0.1:%d" % port
    try:
        check(wait_for(lambda: curl(url + "/health")[0] == 200, 15), "read-only server: /health answers 200")
        code, _ = curl("-X", "POST", "-H", "Authorization: Bearer " + TOKEN, url + "/control/bypass?switch=Comp%20Bypass&on=1")
        check(code == 404, "without --http-token-file no control endpoint exists (%d)" % code)
        check(status(url).get("control") is False, "/status says control is off")
    finally:
        plain.stop()

    port = free_port()
    live = Live(*DEVICES, "--http", "127.0.0.1:%d" % port, "--http-token-file", token_file, "--settings-dir", settings_dir,
                "--status", "1", "--json")
    url = "http://127.0.0.1:%d" % port
    try:
        # 1. Read only.
        check(wait_for(lambda: curl(url + "/health")[0] == 200, 15), "/health: 200 on air")
        code, body = curl(url + "/health")
        check(code == 200 and body.strip() == "on air", "/health says on air (%d %r)" % (code, body))
        # The short-term loudness needs 3 s of audio, and is measured once a second.
        wait_for(lambda: isinstance(status(url).get("short_term_lufs"), float), 10)
        s = status(url)
        for key in ("on_air", "in_peak_dbfs", "out_peak_dbfs", "agc_gr_db", "band_gr_db", "limiter_gr_db", "gate_pct",
                    "queue", "pads", "drops", "outages", "short_term_lufs", "alarms", "settings", "capture", "output"):
            check(key in s, "/status has %s" % key)
        check(s.get("capture") == "Virtual Test Signal" and s.get("output") == "Virtual Null Output",
              "/status names the devices")
        check(s.get("on_air") is True and s.get("in_peak_dbfs", [None])[0] is not None, "/status shows measured meters")
        check(isinstance(s.get("short_term_lufs"), float), "/status has the short-term loudness")
        check(isinstance(s.get("integrated_lufs"), float) and isinstance(s.get("true_peak_max_dbtp"), float),
              "/status has the integrated loudness and the true peak (%s LUFS, %s dBTP)"
              % (s.get("integrated_lufs"), s.get("true_peak_max_dbtp")))
        code, body = curl("-i", url + "/metrics")
        check(code == 200 and "text/plain; version=0.0.4" in body, "/metrics: 200, the text format's content type")
        code, body = curl(url + "/metrics")
        try:
            metrics = parse_prometheus(body)
            check(True, "/metrics parses as the Prometheus text format")
        except ValueError as e:
            metrics = {}
            check(False, "/metrics parses as the Prometheus text format: %s" % e)
        for name in ("vora_up", "vora_on_air", "vora_input_peak_dbfs", "vora_output_peak_dbfs", "vora_agc_gain_reduction_db",
                     "vora_band_gain_reduction_db", "vora_limiter_gain_reduction_db", "vora_gate_closed_ratio",
                     "vora_queue_blocks", "vora_pads_total", "vora_drops_total", "vora_outages_total", "vora_alarm_active",
                     "vora_chain_cpu_ratio", "vora_process_cpu_seconds_total", "vora_short_term_loudness_lufs",
                     "vora_integrated_loudness_lufs", "vora_true_peak_dbtp", "vora_true_peak_max_dbtp"):
            check(name in metrics, "/metrics has %s" % name)
        check(metrics.get("vora_up") == [("", 1.0)], "vora_up is 1")
        check(len(metrics.get("vora_band_gain_reduction_db", [])) == 4, "four bands in /metrics")
        head, messages = read_events(port, 1.6)
        meters = [m for m in messages if m.get("type") == "meters"]
        check("text/event-stream" in head, "/events is an event stream")
        check(len(meters) >= 5, "/events: meters several times a second (%d in 1.6 s)" % len(meters))
        check(any(m.get("type") == "on_air" for m in messages), "/events: the event stream's on_air")
        check(len({json.dumps(m.get("in_peak_dbfs")) for m in meters}) > 1, "/events: the meters move")
        code, body = curl(url + "/")
        check(code == 200 and "app.js" in body and "<title>vora-live</title>" in body, "/ serves the page")
        for name in ("/app.js", "/style.css"):
            check(curl(url + name)[0] == 200, "%s is served" % name)
        for path, want in (("/nothing", 404), ("/../../etc/passwd", 404), ("/index.html/", 404)):
            check(curl("--path-as-is", url + path)[0] == want, "GET %s: %d" % (path, want))
        check(curl("-X", "POST", url + "/metrics")[0] == 405, "POST /metrics: 405")
        check(curl("-X", "DELETE", url + "/status")[0] == 405, "DELETE /status: 405")

        # 2. Control.
        bypass = url + "/control/bypass?switch=Comp%20Bypass&on=1"
        check(curl("-X", "POST", bypass)[0] == 401, "no token: 401")
        check(curl("-X", "POST", "-H", "Authorization: Bearer wrong", bypass)[0] == 401, "a wrong token: 401")
        check(curl("-X", "POST", "-H", "Authorization: Bearer " + TOKEN[:-1] + "X", bypass)[0] == 401,
              "the token with its last character wrong: 401")
        check(curl("-X", "POST", "-H", "Authorization: Bearer " + TOKEN + "X", bypass)[0] == 401, "the token and more: 401")
        check(curl("-X", "POST", "-H", "Authorization: Basic " + TOKEN, bypass)[0] == 401, "not a bearer token: 401")
        check(curl("-H", "Authorization: Bearer " + TOKEN, bypass)[0] == 405, "GET on a control endpoint: 405")
        check(status(url)["bypass"]["Comp Bypass"] is False, "refused requests change nothing")

        # Timing probe: a wrong token that shares all but its last character with the right
        # one answers no slower than one that shares nothing (the comparison does not stop at
        # the first difference). The two kinds alternate, so a busy machine slows both alike.
        def probe(token):
            request = ("POST /control/bypass?switch=Comp%%20Bypass&on=1 HTTP/1.1\r\nHost: x\r\n"
                       "Authorization: Bearer %s\r\nConnection: close\r\n\r\n" % token).encode()
            t = time.perf_counter()
            back = raw(port, request)
            return time.perf_counter() - t, back.startswith(b"HTTP/1.1 401")
        near, far, refused_all = [], [], True
        for _ in range(150):
            for token, times in ((TOKEN[:-1] + "X", near), ("X" * len(TOKEN), far)):
                took, refused = probe(token)
                times.append(took)
                refused_all = refused_all and refused
        near_ms, far_ms = statistics.median(near) * 1e3, statistics.median(far) * 1e3
        check(refused_all, "timing probe: every probe refused with 401")
        check(near_ms - far_ms < max(0.3, 0.25 * far_ms),
              "timing probe: near %.3f ms, far %.3f ms (medians of 150 each)" % (near_ms, far_ms))

        auth = ["-X", "POST", "-H", "Authorization: Bearer " + TOKEN]
        code, body = curl(*auth, bypass)
        check(code == 200 and json.loads(body).get("ok") is True, "Comp Bypass on with the token (%d %s)" % (code, body))
        check(wait_for(lambda: status(url).get("band_gr_db") == [0.0, 0.0, 0.0, 0.0], 3),
              "Comp Bypass: the band gain reductions drop to 0 (%s)" % status(url).get("band_gr_db"))
        check(status(url)["bypass"]["Comp Bypass"] is True, "/status shows Comp Bypass on")
        code, _ = curl(*auth, url + "/control/bypass?switch=Comp%20Bypass&on=0")
        check(code == 200 and wait_for(lambda: max(v or 0 for v in status(url).get("band_gr_db") or [0]) > 0, 3),
              "Comp Bypass off: the bands reduce again")
        code, body = curl(*auth, url + "/control/bypass?switch=Nothing&on=1")
        check(code == 400, "an unknown switch: 400 (%s)" % body)
        code, body = curl(*auth, url + "/control/set?key=Compressor%20Drive%20Control&position=5")
        check(code == 200, "a control by its key (%d %s)" % (code, body))
        code, body = curl(*auth, url + "/control/set?key=Compressor%20Drive%20Control&position=5x")
        check(code == 400, "a position that is no number: 400")
        code, body = curl(*auth, url + "/control/set?key=No%20Such%20Control&position=1")
        check(code == 400, "an unknown key: 400")
        code, body = curl(*auth, url + "/control/load?name=station.set")
        check(code == 200, "a settings file by name (%d %s)" % (code, body))
        loaded = status(url).get("settings") or ""
        check(loaded.endswith("/settings/station.set"), "/status names the loaded file (%s)" % loaded)
        for name in ("../outside.set", "%2e%2e/outside.set", "%2e%2e%2foutside.set", "..%2Foutside.set", "..",
                     ".", "", urllib.parse.quote(outside, safe=""), "/etc/passwd", "link.set", "sub/../station.set",
                     "%00station.set", "station.set%00", ".hidden"):
            code, body = curl("--path-as-is", *auth, url + "/control/load?name=" + name)
            check(code == 400, "load %r refused (%d %s)" % (name, code, body.strip()))
        check(status(url).get("settings") == loaded, "refused loads changed no setting")
        changes = [e for e in live.lines() if e.get("type") == "control"]
        check(any(e.get("client") == "127.0.0.1" and e.get("action") == "bypass" for e in changes),
              "every change is an event with the client's address")
        check(not any("outside" in e.get("file", "") for e in changes), "no file outside the directory was loaded")

        # 3. Hostile clients. The status lines from here on must show no pad and no drop.
        before = len([l for l in live.lines() if l.get("type") == "status"])
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
        held, refused_count = [], 0
        for _ in range(1000):
            try:
                s = socket.create_connection(("127.0.0.1", port), timeout=2)
                s.sendall(b"GET /status HTTP/1.1\r\nHost: x\r\n")  # never finished
                held.append(s)
            except OSError:
                refused_count += 1
        time.sleep(1)
        alive = 0
        for s in held:
            s.setblocking(False)
            try:
                alive += 0 if s.recv(1) == b"" else 1
            except BlockingIOError:
                alive += 1
            except OSError:
                pass
        check(alive <= 64, "slowloris: at most 64 of 1,000 connections held (%d held, %d refused at connect)"
              % (alive, refused_count))
        check(live.process.poll() is None, "slowloris: vora-live runs")
        time.sleep(11)  # the idle time-out is 10 s
        gone = 0
        for s in held:
            try:
                s.setblocking(True)
                s.settimeout(0.2)
                gone += 1 if s.recv(1) == b"" else 0
            except (socket.timeout, BlockingIOError):
                pass
            except OSError:
                gone += 1
            s.close()
        check(gone == len(held), "slowloris: every held connection timed out (%d of %d)" % (gone, len(held)))
        check(wait_for(lambda: curl(url + "/health")[0] == 200, 5), "after slowloris /health answers again")

        back = raw(port, b"GET /status HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * 65536 + b"\r\n\r\n")
        check(back == b"" or re.match(rb"HTTP/1\.[01] (431|413|400)", back) is not None,
              "64 KiB of headers refused (%r)" % back[:40])
        t = time.monotonic()
        back = raw(port, b"POST /control/load?name=station.set HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                   TOKEN.encode() + b"\r\nContent-Length: 10485760\r\n\r\n" + b"x" * 10485760, timeout=10)
        check(re.match(rb"HTTP/1\.[01] 413", back) is not None or back == b"",
              "a 10 MB body refused (%r) in %.1f s" % (back[:30], time.monotonic() - t))
        code, _ = curl("-X", "POST", "--data-binary", "x" * 100, url + "/status")
        check(code == 413, "a chunked or sized body on any path: 413 (%d)" % code)
        for line in (b"GARBAGE\r\n\r\n", b"GET\r\n\r\n", b"GET / HTTP/9.9\r\n\r\n", b"\x00\xff\x16\x03\x01\r\n\r\n",
                     b"GET /stat\x00us HTTP/1.1\r\nHost: x\r\n\r\n", b"GET / HTTP/1.1\r\nHost: x\r\nBad Header\r\n\r\n",
                     b"GET " + b"/" * 40000 + b" HTTP/1.1\r\n\r\n"):
            back = raw(port, line)
            check(back == b"" or re.match(rb"HTTP/1\.[01] (400|404|414|431|505)", back) is not None,
                  "malformed %r refused (%r)" % (line[:24], back[:40]))
        check(live.process.poll() is None and curl(url + "/health")[0] == 200, "vora-live answers after the hostile clients")
        time.sleep(1.2)
        during = [l for l in live.lines() if l.get("type") == "status"][before:]
        check(len(during) >= 10, "status lines went on meanwhile (%d)" % len(during))
        check(all(l.get("pads") == 0 and l.get("drops") == 0 for l in during),
              "no pad and no drop meanwhile (%s)" % [(l.get("pads"), l.get("drops")) for l in during if l.get("pads") or l.get("drops")])
    finally:
        code = live.stop()
        check(code == 0, "SIGTERM ends it with exit status 0 (%s)" % code)
        print(live.text()[-3000:] if failures else "")
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
