#!/usr/bin/env python3
"""Drivers of the wire command benchmark (run beside this file).

stream PORT_FILE N: an event-stream server on 127.0.0.1 whose every
  subscription gets the same N bus frames at once and then stays open.
listen CMD...: runs CMD, counts frames on its output until N arrived (a
  frame is a line for `fernwick wire listen`, a blank-line-ended event for
  curl -N) and prints the wall seconds and the child's processor seconds.
serve PORT HOST FILE N: keeps 8 requests in flight on the file's bus and
  prints requests per second, counting a request done when its wire/done
  reaches an observer."""
import http.server
import os
import resource
import socket
import subprocess
import sys
import threading
import time


def frames(n, file):
    out = []
    for i in range(n):
        data = ('{"v":1,"type":"wire/status","id":"bench-%d","from":"process","file":"%s",'
                '"text":"progress of the run, one line"}' % (i, file))
        out.append("id: %d\ndata: %s\n\n" % (i + 1, data))
    return "".join(out).encode()


def stream(port_file, n):
    body = frames(n, "/bench/doc.html")

    class H(http.server.BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.end_headers()
            try:
                self.wfile.write(body)
                self.wfile.flush()
                while True:
                    time.sleep(1)
                    self.wfile.write(b": keepalive\n\n")
                    self.wfile.flush()
            except OSError:
                pass

    srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
    srv.daemon_threads = True
    with open(port_file, "w") as f:
        f.write(str(srv.server_address[1]))
    srv.serve_forever()


def listen(n, mode, cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    seen, tail = 0, b""
    sep = b"\n" if mode == "lines" else b"\n\n"
    while seen < n:
        chunk = os.read(p.stdout.fileno(), 1 << 16)
        if not chunk:
            break
        buf = tail + chunk
        seen += buf.count(sep)
        tail = buf[-1:] if mode != "lines" else b""
    wall = time.monotonic() - t0
    p.terminate()
    p.wait()
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    print("%d %.4f %.4f" % (seen, wall, cpu))


def serve(port, host, file, n):
    done = {}
    cv = threading.Condition()
    obs = socket.create_connection(("127.0.0.1", port))
    q = "file=" + file
    obs.sendall(("GET /_/wire/subscribe?%s HTTP/1.1\r\nHost: %s\r\n\r\n" % (q, host)).encode())
    marker = b'"type":"wire/done","id":"'
    refused = b'"type":"wire/error","id":"'

    # The observer is attached once its answer's header is in.
    head = b""
    while b"\r\n\r\n" not in head:
        head += obs.recv(1 << 16)

    def chunks():
        # The answer's body, de-chunked, piece by piece.
        raw = head[head.index(b"\r\n\r\n") + 4:]
        while True:
            while b"\r\n" not in raw:
                more = obs.recv(1 << 16)
                if not more:
                    return
                raw += more
            size = int(raw[:raw.index(b"\r\n")], 16)
            raw = raw[raw.index(b"\r\n") + 2:]
            while len(raw) < size + 2:
                more = obs.recv(1 << 16)
                if not more:
                    return
                raw += more
            yield raw[:size]
            raw = raw[size + 2:]

    def observe():
        buf = b""
        for chunk in chunks():
            buf += chunk
            # A request is done, or (8 already running: its slot was not
            # yet free when it came) sent again.
            while True:
                at, ok, size = buf.find(marker), True, len(marker)
                at2 = buf.find(refused)
                if at2 >= 0 and (at < 0 or at2 < at):
                    at, ok, size = at2, False, len(refused)
                if at < 0:
                    buf = buf[-64:]
                    break
                end = buf.find(b'"', at + size)
                if end < 0:
                    buf = buf[at:]
                    break
                rid = buf[at + size:end].decode()
                buf = buf[end:]
                with cv:
                    done[rid] = ok
                    cv.notify_all()

    threading.Thread(target=observe, daemon=True).start()
    next_id = [0]
    lock = threading.Lock()

    def worker():
        s = socket.create_connection(("127.0.0.1", port))
        f = s.makefile("rb")
        while True:
            with lock:
                if next_id[0] >= n:
                    return
                i = next_id[0]
                next_id[0] += 1
            rid = "req-%d" % i
            body = ('{"type":"wire/request","id":"%s","file":"%s"}' % (rid, file)).encode()
            while True:
                s.sendall(("POST /_/wire/send HTTP/1.1\r\nHost: %s\r\nContent-Type: application/json\r\n"
                           "Content-Length: %d\r\n\r\n" % (host, len(body))).encode() + body)
                length = 0
                while True:
                    line = f.readline()
                    if line.lower().startswith(b"content-length:"):
                        length = int(line.split(b":")[1])
                    if line in (b"\r\n", b""):
                        break
                f.read(length)
                with cv:
                    if not cv.wait_for(lambda: rid in done, timeout=30):
                        print("no answer for", rid, file=sys.stderr)
                    if done.get(rid) is not False:
                        break
                    del done[rid]

    t0 = time.monotonic()
    ts = [threading.Thread(target=worker) for _ in range(8)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    wall = time.monotonic() - t0
    print("%d %.4f" % (sum(1 for v in done.values() if v), n / wall))


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "stream":
        stream(sys.argv[2], int(sys.argv[3]))
    elif what == "listen":
        listen(int(sys.argv[2]), sys.argv[3], sys.argv[4:])
    elif what == "serve":
        serve(int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5]))


def alternate(runs, a, b):
    """Runs the two shell commands in turn, runs times each; prints the
    median wall and processor seconds of each."""
    import shlex
    import statistics
    res = {0: [], 1: []}
    for i in range(runs):
        for k, cmd in ((0, a), (1, b)) if i % 2 == 0 else ((1, b), (0, a)):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            t0 = time.monotonic()
            subprocess.run(shlex.split(cmd), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            wall = time.monotonic() - t0
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
            res[k].append((wall, cpu))
    for k in (0, 1):
        print("%.5f %.5f" % (statistics.median(w for w, _ in res[k]), statistics.median(c for _, c in res[k])))


if __name__ == "__main__" and sys.argv[1] == "alternate":
    alternate(int(sys.argv[2]), sys.argv[3], sys.argv[4])
