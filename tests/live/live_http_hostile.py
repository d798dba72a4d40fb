#!/usr/bin/env python3
"""Hostile clients against vora-live's HTTP server, for the tests that listen to the audio
meanwhile: 1,000 connections opened and held past the idle time-out, 64 KiB of headers, a
10 MB body, malformed request lines and names outside the settings directory. Exit 0 when
the server refused or timed out every one and still answers /health.

usage: live_http_hostile.py PORT HOLD_SECONDS
"""
import resource
import socket
import sys
import time
import urllib.request

PORT = int(sys.argv[1])
HOLD = float(sys.argv[2])


def send(data, timeout=5):
    try:
        with socket.create_connection(("127.0.0.1", PORT), timeout=timeout) as s:
            try:
                s.sendall(data)
            except OSError:
                return b""
            back = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    return back
                back += chunk
    except OSError:
        return b""


def main():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
    held = []
    for _ in range(1000):
        try:
            s = socket.create_connection(("127.0.0.1", PORT), timeout=2)
            s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n")
            held.append(s)
        except OSError:
            pass
    bad = []
    for data in (b"GET / HTTP/1.1\r\nX: " + b"a" * 65536 + b"\r\n\r\n",
                 b"POST /status HTTP/1.1\r\nContent-Length: 10485760\r\n\r\n" + b"x" * 10485760,
                 b"GARBAGE\r\n\r\n", b"\x16\x03\x01\x00\xff\r\n\r\n", b"GET /../../etc/passwd HTTP/1.1\r\n\r\n",
                 b"POST /control/load?name=..%2f..%2fetc%2fpasswd HTTP/1.1\r\n\r\n"):
        back = send(data, timeout=10)
        if back.startswith(b"HTTP/1.1 200"):
            bad.append(data[:30])
    time.sleep(HOLD)
    for s in held:
        s.close()
    ok = False
    for _ in range(20):  # the server notices the closed connections within a moment
        try:
            ok = urllib.request.urlopen("http://127.0.0.1:%d/health" % PORT, timeout=5).status == 200
            break
        except OSError as e:
            print("/health: %r" % e)
            time.sleep(0.25)
    print("held %d connections; accepted wrongly: %s; /health after: %s" % (len(held), bad, ok))
    return 0 if ok and not bad else 1


if __name__ == "__main__":
    sys.exit(main())
