#!/usr/bin/env python3
"""A hostile mix against one `vantiquery serve`, all at once, on loopback only:

  - 4 snapshots of a 28 MB page of "x b " with the one-letter keyword "x";
  - 10 searches whose engine answers a 40 MB body with no length (closed to end it);
  - 90 wrong admin logins;

then another process holds the keyword store's write lock for 15 s while cached searches
come in.

Meanwhile the host must stay small and quick: its peak resident size under 300 MB, a
cached search answered in under 100 ms and the static home page in under 50 ms (each
probe taken every 100 ms while the mix runs; the median of each is checked, and the
slowest is reported), and the home page still quick while the store is locked.

    tests/e2e/hostile_mix.py PATH/TO/vantiquery

Ends with "hostile_mix: N passed, M failed"; exit status 0 when every check passed.
"""

import http.client
import os
import pathlib
import shutil
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SNAPSHOT_BYTES = 28 << 20
ENGINE_BYTES = 40 << 20
PEAK_LIMIT_KB = 300 * 1024
CACHED_SEARCH_LIMIT = 0.100
HOME_LIMIT = 0.050

ROOT = pathlib.Path(__file__).resolve().parents[2]
passed = 0
failed = 0


def say(text):
    print("hostile_mix: " + text, file=sys.stderr, flush=True)


def check(what, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
        print("ok - " + what, flush=True)
    else:
        failed += 1
        print("not ok - " + what + (": " + detail if detail else ""), flush=True)


class HostilePages(BaseHTTPRequestHandler):
    """Pages no engine or site should send: huge, and one without a length."""

    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def send_repeated(self, piece, total):
        chunk = piece * (65536 // len(piece))
        sent = 0
        try:
            while sent < total:
                self.wfile.write(chunk)
                sent += len(chunk)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path == "/big":
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(SNAPSHOT_BYTES))
            self.end_headers()
            self.send_repeated(b"x b ", SNAPSHOT_BYTES)
        elif path == "/endless":
            # No length: the body ends when the connection closes.
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.end_headers()
            self.send_repeated(b'<li class="item"><a href="http://a.example/">x</a></li>\n',
                               ENGINE_BYTES)
        else:
            self.send_response(404)
            self.end_headers()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def request(port, method, target, body=None, headers=None, timeout=120):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        connection.request(method, target, body=body, headers=headers or {})
        response = connection.getresponse()
        data = response.read()
        return response.status, data
    finally:
        connection.close()


def timed(port, target):
    started = time.monotonic()
    status, _ = request(port, "GET", target, timeout=30)
    return status, time.monotonic() - started


def peak_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def write_site(site, hostile_port, host_port):
    demo = (ROOT / "site/demo/site.toml").read_text(encoding="utf-8")
    demo = demo.replace('listen = "127.0.0.1:8080"', f'listen = "127.0.0.1:{host_port}"')
    demo = demo.replace("[threads]", """[harvest]
max_in_flight = 32
client_per_minute = 60000.0
client_burst = 1000

[threads]""", 1)
    demo += f"""
# Answers 40 MB without a length: read up to the engine page cap, never more.
[[engine]]
name = "巨页搜索"
url = "http://127.0.0.1:{hostile_port}/endless?q=[keyword]"
keyword_utf8 = true
charset = "utf-8"
item_start = '<li class="item">'
item_end = "</li>"
url_start = 'href="'
url_end = '"'
title_start = '">'
title_end = "</a>"
content_start = "<a"
content_end = "</a>"
max_concurrent = 16
max_per_second = 1000.0
"""
    (site / "site.toml").write_text(demo, encoding="utf-8")


def main():
    if len(sys.argv) != 2 or not os.access(sys.argv[1], os.X_OK):
        print(f"usage: {sys.argv[0]} PATH/TO/vantiquery", file=sys.stderr)
        return 2
    vantiquery = os.path.realpath(sys.argv[1])
    work = pathlib.Path(tempfile.mkdtemp(prefix="vantiquery-hostile-"))
    hostile = ThreadingHTTPServer(("127.0.0.1", 0), HostilePages)
    hostile.daemon_threads = True
    threading.Thread(target=hostile.serve_forever, daemon=True).start()
    host = None
    try:
        site = work / "site"
        site.mkdir()
        host_port = free_port()
        write_site(site, hostile.server_address[1], host_port)
        subprocess.run([vantiquery, "admin-password", "--site", str(site)],
                       input=b"the right password\n", check=True,
                       stdout=subprocess.DEVNULL)
        log = open(work / "host.log", "wb")
        host = subprocess.Popen([vantiquery, "serve", "--site", str(site), "--static",
                                 str(ROOT / "site/static"), "--demo"],
                                stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while True:
            try:
                if request(host_port, "GET", "/", timeout=2)[0] == 200:
                    break
            except OSError:
                pass
            if time.monotonic() > deadline or host.poll() is not None:
                raise RuntimeError("the host did not start; see " + str(work / "host.log"))
            time.sleep(0.2)
        say(f"the host serves http://127.0.0.1:{host_port}/ (pid {host.pid})")

        # A keyword in the cache, to be asked for during the mix.
        request(host_port, "GET", "/api/search?q=cached")
        status, _ = request(host_port, "GET", "/search.asp?keyword=cached")
        check("a search answered from the cache before the mix", status == 200, str(status))
        idle_kb = peak_kb(host.pid)

        hostile_port = hostile.server_address[1]
        snapshot = ("/snapshot.asp?url=" +
                    urllib.parse.quote(f"http://127.0.0.1:{hostile_port}/big", safe="") +
                    "&keyword=x")
        statuses = {"snapshot": [], "search": [], "login": []}
        lock = threading.Lock()

        def run(kind, method, target, body=None, headers=None):
            try:
                status, _ = request(host_port, method, target, body, headers)
            except OSError as error:
                status = str(error)
            with lock:
                statuses[kind].append(status)

        jobs = [threading.Thread(target=run, args=("snapshot", "GET", snapshot))
                for _ in range(4)]
        jobs += [threading.Thread(target=run, args=("search", "GET", f"/api/search?q=big{i}"))
                 for i in range(10)]
        login = urllib.parse.urlencode({"password": "wrong"})
        jobs += [threading.Thread(target=run, args=(
            "login", "POST", "/admin/login", login,
            {"Content-Type": "application/x-www-form-urlencoded"})) for _ in range(90)]

        probes = {"cached": [], "home": []}
        stop = threading.Event()

        def probe():
            while not stop.is_set():
                for name, target in (("cached", "/search.asp?keyword=cached"), ("home", "/")):
                    status, seconds = timed(host_port, target)
                    probes[name].append((status, seconds))
                stop.wait(0.1)

        prober = threading.Thread(target=probe)
        prober.start()
        for job in jobs:
            job.start()
        for job in jobs:
            job.join(timeout=180)
        stop.set()
        prober.join()

        peak = peak_kb(host.pid)
        say(f"peak resident size {peak // 1024} MB (after start {idle_kb // 1024} MB)")
        check(f"the peak resident size stays under {PEAK_LIMIT_KB // 1024} MB",
              0 < peak < PEAK_LIMIT_KB, f"{peak // 1024} MB")
        for name, limit in (("cached", CACHED_SEARCH_LIMIT), ("home", HOME_LIMIT)):
            times = [seconds for status, seconds in probes[name] if status == 200]
            bad = [status for status, _ in probes[name] if status != 200]
            median = statistics.median(times) if times else float("inf")
            say(f"{name}: {len(times)} probes, median {median * 1000:.1f} ms, "
                f"slowest {max(times, default=0) * 1000:.1f} ms")
            check(f"every {name} probe answered 200", times and not bad, str(bad[:5]))
            check(f"the {name} probe answers in under {limit * 1000:.0f} ms", median < limit,
                  f"median {median * 1000:.1f} ms")
        # A page over the snapshot's cap is not shown (502, with a retry); a host that
        # cannot receive one more page says so (503).
        check("every snapshot was answered (200, 502 or 503)",
              len(statuses["snapshot"]) == 4 and
              all(status in (200, 502, 503) for status in statuses["snapshot"]),
              str(statuses["snapshot"]))
        check("every search was answered", len(statuses["search"]) == 10 and
              all(isinstance(status, int) for status in statuses["search"]),
              str(statuses["search"]))
        # Two are checked at a time; the others are told the site is busy, or held back.
        check("every wrong login is refused (401, 429 or 503), none let in",
              len(statuses["login"]) == 90 and
              all(status in (401, 429, 503) for status in statuses["login"]),
              str(sorted(set(map(str, statuses["login"])))))
        check("the host is still running", host.poll() is None)

        # Another process holds the keyword store's write lock for 15 s while cached
        # searches come in: they must not take the I/O threads, the home page answers.
        database = next((site / "data").glob("*.db"))
        holder = sqlite3.connect(str(database), isolation_level=None, timeout=5)
        holder.execute("BEGIN IMMEDIATE")
        searches = [threading.Thread(target=run, args=("locked", "GET",
                                                       "/search.asp?keyword=cached"))
                    for _ in range(4)]
        statuses["locked"] = []
        for search in searches:
            search.start()
        home = []
        until = time.monotonic() + 15
        while time.monotonic() < until:
            home.append(timed(host_port, "/"))
            time.sleep(0.1)
        holder.execute("ROLLBACK")
        holder.close()
        for search in searches:
            search.join(timeout=60)
        times = [seconds for status, seconds in home if status == 200]
        median = statistics.median(times) if times else float("inf")
        say(f"home while the store is locked: {len(times)} probes, median "
            f"{median * 1000:.1f} ms, slowest {max(times, default=0) * 1000:.1f} ms")
        check(f"the home page answers in under {HOME_LIMIT * 1000:.0f} ms while another "
              "process holds the store's lock", len(times) == len(home) and median < HOME_LIMIT,
              f"median {median * 1000:.1f} ms")
        check("the cached searches are answered once the lock is gone",
              statuses["locked"] == [200] * 4, str(statuses["locked"]))
    finally:
        if host is not None and host.poll() is None:
            host.terminate()
            try:
                host.wait(timeout=20)
            except subprocess.TimeoutExpired:
                host.kill()
        hostile.shutdown()
        if failed == 0:
            shutil.rmtree(work, ignore_errors=True)
        else:
            say("the host's log is kept in " + str(work / "host.log"))
    say(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
