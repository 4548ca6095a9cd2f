#!/usr/bin/env python3
"""A stand-in for Corvanta Local, the older local app: it names itself
"corvantalocal", lists one served root in served-roots.json under the
user-data folder, and answers the helper bus requests on a loopback port
without a host name. Its subscribe stream sends one frame whose data spans
two lines, then stays open until the client leaves.

usage: stand_in.py USERDATA ROOT [--v N] [--dead-pid] [--name NAME]
Prints its port on the first line of standard output."""
import http.server
import json
import os
import sys
import time

args = sys.argv[1:]
userdata, root = args[0], args[1]
version = int(args[args.index("--v") + 1]) if "--v" in args else 1
name = args[args.index("--name") + 1] if "--name" in args else "corvantalocal"
with open("/proc/self/comm", "w") as f:
    f.write(name)


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a):
        pass

    def do_GET(self):
        if not self.path.startswith("/_/wire/subscribe"):
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.end_headers()
        try:
            self.wfile.write(b'id: s1\ndata: {"type":"wire/status",\ndata: "id":"s1","text":"two lines"}\n\n')
            self.wfile.flush()
            while True:
                time.sleep(0.2)
                self.wfile.write(b": keepalive\n\n")
                self.wfile.flush()
        except OSError:
            pass

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(n)
        body = b'{"delivered":0,"observers":0,"ok":true}\n'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
srv.daemon_threads = True
port = srv.server_address[1]
pid = os.getpid()
if "--dead-pid" in args:
    child = os.fork()
    if child == 0:
        os._exit(0)
    os.waitpid(child, 0)
    pid = child
os.makedirs(userdata, exist_ok=True)
with open(os.path.join(userdata, "served-roots.json"), "w") as f:
    json.dump({"v": version, "pid": pid, "roots": [{"path": root, "port": port}]}, f)
print(port, flush=True)
srv.serve_forever()
