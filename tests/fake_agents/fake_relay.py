"""The agents' relay runs and resumes as the core's session transport
starts them:

  claude -p ... --tools SendMessage ...   reads its instruction on standard
      input, writes the text between "<<<" and ">>>" to the Unix socket
      named after to="uds:, and prints the tool result of SendMessage
      ("success": true, or false when nothing listens there)
  claude --bg --resume <id> ...           starts nothing; exits 0
  agy ... -p "Call the send_message tool ..."   prints a send_message step
      "Message sent to <id>" (DONE)
  agy --conversation <id> -p <message>    exits 0

The "relay" member of script.json may set, per program, "fail" (the relay
reports an error: claude success false, agy an ERROR step with that text),
"sleep" (seconds to wait before answering) and "exit". Every call appends to calls.jsonl: program, argv, cwd, HOME,
the input and, for agy, the settings it was given.
"""
import json
import os
import re
import socket
import sys
import time

from fake_common import arg_after, log, out, script


def handles(name, argv):
    if name == "claude":
        return ("--tools" in argv and arg_after(argv, "--tools") == "SendMessage") or argv[:1] == ["--bg"]
    if name == "agy":
        prompt = arg_after(argv, "-p") or ""
        return "--conversation" in argv or prompt.startswith("Call the send_message tool")
    return False


def between_markers(text):
    m = re.search(r"\n<<<\n(.*)\n>>>$", text, re.S)
    return m.group(1) if m else ""


def main(name, argv):
    s = script(name, "relay")
    if s.get("sleep"):
        time.sleep(float(s["sleep"]))
    entry = {"program": name, "argv": argv, "cwd": os.getcwd(), "home": os.environ.get("HOME", ""), "relay": True}
    if name == "claude" and argv[:1] != ["--bg"]:
        text = sys.stdin.read()
        entry["input"] = text
        m = re.search(r'to="uds:([^"]+)"', text)
        ok = False
        if m and not s.get("fail"):
            try:
                c = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                c.connect(m.group(1))
                c.sendall(between_markers(text).encode())
                c.close()
                ok = True
            except OSError as e:
                entry["socket_error"] = str(e)
        log(entry)
        out({"type": "system", "subtype": "init"})
        out({"type": "user", "message": {"content": [
            {"type": "tool_result", "content": json.dumps({"success": ok})}]}})
    elif name == "agy" and "--conversation" not in argv:
        settings = arg_after(argv, "--settings")
        entry["settings"] = json.loads(settings) if settings else None
        entry["input"] = arg_after(argv, "-p")
        log(entry)
        m = re.search(r'Recipient="([^"]+)"', entry["input"] or "")
        step = {"step_type": "tool", "tool_name": "send_message"}
        if s.get("fail"):
            step.update({"state": "ERROR", "tool_info": {"error": {"message": s["fail"]}}})
        else:
            step.update({"state": "DONE", "tool_info": {"output": "Message sent to " + (m.group(1) if m else "?")}})
        out({"event": "step_update", "step_update": step})
    else:
        entry["input"] = ""
        log(entry)
    return int(s.get("exit", 0))
