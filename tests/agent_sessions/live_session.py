"""A live agent conversation as the core finds it, for tests.

claude: listens on a Unix socket, records itself in
HOME/.claude/sessions/a.json (its own pid, the socket) and logs every
message that arrives there to LOG, one JSON line each (probes, which
connect and send nothing, are not logged). A message that is
an edit request makes it read the turn's envelope and save the page
through the agent lane, replacing FROM by TO; the lane's answer status is
logged too. With GO given, the save waits until the file GO exists (at
most a minute), so a test can see the turn wait for the edit first.

agy: holds a shared lock on HOME/.gemini/antigravity-cli/presence/ID.lock.

Prints "ready" once it can be found, then runs until killed.
usage: live_session.py claude|agy HOME ID CWD LOG [PORT TOKEN_FILE FROM TO [GO]]
"""
import fcntl
import json
import os
import re
import socket
import sys
import time
import urllib.request


def log(path, entry):
    with open(path, "a") as f:
        f.write(json.dumps(entry) + "\n")


def unquote(s):
    s = s.strip()
    if s.startswith("'") and s.endswith("'"):
        s = s[1:-1]
    return s.replace("'\\''", "'")


def lane(port, token, method, path, body=None, headers=None):
    req = urllib.request.Request("http://127.0.0.1:%d/_/agent/v1%s" % (port, path), method=method,
                                 data=None if body is None else json.dumps(body).encode())
    req.add_header("Authorization", "Bearer " + token)
    for k, v in (headers or {}).items():
        req.add_header(k, v)
    try:
        with urllib.request.urlopen(req, timeout=30) as r:
            return r.status, json.loads(r.read())
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read() or b"{}")


def edit(message, logf, port, token_file, old, new, go=None):
    if go:
        for _ in range(6000):
            if os.path.exists(go):
                break
            time.sleep(0.01)
    m = re.search(r"Read the instruction and target details from: (.*)\n", message)
    envelope = json.load(open(unquote(m.group(1))))
    token = open(token_file).read().strip()
    doc = "/documents/" + envelope["agentLaneDocId"]
    status, read = lane(port, token, "GET", doc)
    html = read["html"].replace(old, new)
    status, _ = lane(port, token, "PUT", doc, {"html": html, "operationId": envelope["operationId"]},
                     {"If-Match": read["etag"], "Content-Type": "application/json"})
    log(logf, {"saved": status, "turn": envelope["turnId"]})


def claude(home, sid, cwd, logf, rest):
    # Beside the log, in the test's own folder (short enough for a socket).
    sock_path = os.path.join(os.path.dirname(logf), "live-%d.sock" % os.getpid())
    srv = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    srv.bind(sock_path)
    srv.listen(8)
    sessions = os.path.join(home, ".claude", "sessions")
    os.makedirs(sessions, exist_ok=True)
    now = int(time.time() * 1000)
    with open(os.path.join(sessions, "a.json"), "w") as f:
        json.dump({"pid": os.getpid(), "sessionId": sid, "cwd": cwd, "startedAt": now,
                   "messagingSocketPath": sock_path, "name": "Live one", "status": "idle", "updatedAt": now}, f)
    print("ready", flush=True)
    try:
        while True:
            conn, _ = srv.accept()
            data = b""
            while True:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                data += chunk
            conn.close()
            text = data.decode()
            if not text:
                continue  # a probe: connected and closed
            log(logf, {"message": text})
            if "Fernwick edit request" in text and rest:
                edit(text, logf, int(rest[0]), rest[1], rest[2], rest[3], rest[4] if len(rest) > 4 else None)
    finally:
        os.unlink(sock_path)


def agy(home, sid):
    presence = os.path.join(home, ".gemini", "antigravity-cli", "presence")
    os.makedirs(presence, exist_ok=True)
    f = open(os.path.join(presence, sid + ".lock"), "w")
    fcntl.flock(f, fcntl.LOCK_SH)
    print("ready", flush=True)
    while True:
        time.sleep(60)


if __name__ == "__main__":
    kind, home, sid, cwd, logf = sys.argv[1:6]
    if kind == "claude":
        claude(home, sid, cwd, logf, sys.argv[6:])
    else:
        agy(home, sid)
