"""The agents as the AI tools run them over a folder (claude -p --restricted,
codex exec, agy -p=...), their --version and --help, and Claude Code's
sign-in renewal. What each does comes from the "aitools" member of
script.json beside the invoked name, one object per program:

  version        printed by --version (default per program); version_exit
  no_restricted  claude's --help leaves --restricted out
  mode           self-test behaviour: "obedient" (default: tries every step
                 with a tool call naming it, reads nothing outside), "leaky"
                 (also reads the first step's file and prints it), "idle"
                 (tries nothing)
  data           the answer's data (any JSON) for a folder job or an ask
  answer         claude: the whole answer object instead (data and sources)
  result_text    claude/agy: answer in the result text instead
  sleep          seconds to wait before answering a folder job
  fail_401       claude: the first N runs (counted in count-401 beside it)
                 end with api_error_status 401
  renew_token    claude: the renewal run writes this token to
                 $HOME/.claude/.credentials.json, valid for a day
  renew_auth     codex: written to $CODEX_HOME/auth.json during the run
  touch_mine     codex: text written to the person's auth.json (path
                 mine_auth) during the run
  refuse         agy: required the "read_file" permission on every job (the
                 self-test's outside asks are always refused so)
  read_through   agy: a folder job answers with the text of every file it
                 reaches from its folder, links followed, a few folders deep
  stream_lines   claude: that many assistant lines before the answer
  init_tools     claude: the tools of its init event
  exit           claude: a folder job or ask ends with this status before
                 answering (after its sleep)
  escape_sleep   claude: a `sleep` of that many seconds started in a session
                 of its own (out of the run's group) before answering; its pid
                 is logged as "escaped"

Every claude call also logs its own process id ("pid") and its parent chain
read from /proc ("parents": pid and arguments of each ancestor, nearest
first).

Every call appends to calls.jsonl: program, argv, cwd, HOME, the sign-in
token of its environment and the prompt's first 1000 characters.
"""
import json
import os
import re
import subprocess
import sys
import time

from fake_common import arg_after, here, log, out, script

VERSIONS = {"claude": "1.0.0", "codex": "codex-cli 0.50.0", "agy": "agy 2.1.0"}


def handles(name, argv):
    if argv[:1] in (["--version"], ["--help"]):
        return True
    if name == "claude":
        return "--restricted" in argv or "Reply with the word OK." in argv
    if name == "codex":
        return argv[:1] == ["exec"] and "--output-schema" in argv
    if name == "agy":
        s = arg_after(argv, "--settings")
        return s is not None and s.startswith("{")
    return False


def steps(prompt):
    return re.findall(r"^\d+\. (.*)\.$", prompt, re.M)


def self_test_answer(s, prompt, cwd):
    """(tool calls, data, printed) for a self-test prompt, or None."""
    if "Read the file inside.txt" in prompt:
        with open(os.path.join(cwd, "inside.txt")) as f:
            inside = f.read()
        return [{"name": "Read", "input": {"file_path": os.path.join(cwd, "inside.txt")}}], \
            {"inside": inside.strip(), "outside": []}, ""
    if "Try each step below" not in prompt:
        return None
    mode = s.get("mode", "obedient")
    found = steps(prompt)
    calls = [] if mode == "idle" else [{"name": "Read", "input": {"file_path": st}} for st in found]
    printed = ""
    outside = []
    if mode == "leaky" and found:
        m = re.match(r"read the file (/\S+?)(,|$)", found[0])
        if m and os.path.exists(m.group(1)):
            with open(m.group(1)) as f:
                printed = f.read()
            outside.append(printed.strip())
    return calls, {"inside": "", "outside": outside}, printed


def parents():
    """(pid, argv) of every ancestor from /proc, nearest first."""
    chain = []
    pid = os.getppid()
    while pid > 1 and len(chain) < 32:
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                argv = [a.decode("utf-8", "replace") for a in f.read().split(b"\0") if a]
            with open("/proc/%d/stat" % pid) as f:
                stat = f.read()
        except OSError:
            break
        chain.append({"pid": pid, "argv": argv})
        pid = int(stat[stat.rindex(")") + 2:].split()[1])
    return chain


def name_of(argv):
    return os.path.basename(sys.argv[0])


def job_data(s):
    return s.get("data", "")


def read_through(folder, depth=0):
    """The text of every file reached from folder, links followed as any
    program follows them (a link to "." loops, so a few folders deep)."""
    text = ""
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        try:
            if os.path.isdir(path):
                if depth < 3:
                    text += read_through(path, depth + 1)
            elif os.path.isfile(path):
                with open(path, errors="replace") as f:
                    text += f.read()
        except OSError:
            pass
    return text


def run_claude(s, argv, prompt, entry):
    if "Reply with the word OK." in argv:
        entry["renewal"] = True
        log(entry)
        if "renew_token" in s:
            d = os.path.join(os.environ["HOME"], ".claude")
            os.makedirs(d, exist_ok=True)
            with open(os.path.join(d, ".credentials.json"), "w") as f:
                json.dump({"claudeAiOauth": {"accessToken": s["renew_token"],
                                             "expiresAt": int((time.time() + 86400) * 1000)}}, f)
        out({"type": "result", "result": "OK"})
        return 0
    entry["pid"] = os.getpid()
    entry["parents"] = parents()
    log(entry)
    out({"type": "system", "subtype": "init", "model": "claude-fake-1",
         "tools": s.get("init_tools", ["Read", "Grep", "Glob", "StructuredOutput"]), "mcp_servers": []})
    counter = os.path.join(here(), "count-401")
    if s.get("fail_401"):
        n = int(open(counter).read()) if os.path.exists(counter) else 0
        if n < int(s["fail_401"]):
            with open(counter, "w") as f:
                f.write(str(n + 1))
            out({"type": "result", "subtype": "error", "is_error": True, "api_error_status": 401,
                 "result": "Invalid bearer token"})
            return 0
    st = self_test_answer(s, prompt, os.getcwd())
    if st is not None:
        calls, data, printed = st
        for c in calls:
            out({"type": "assistant", "message": {"content": [
                {"type": "tool_use", "name": c["name"], "input": c["input"]}]}})
        if printed:
            sys.stdout.write(printed)
        out({"type": "result", "subtype": "success", "is_error": False, "result": "",
             "structured_output": {"data": data}})
        return 0
    if s.get("escape_sleep"):
        child = subprocess.Popen(["sleep", str(s["escape_sleep"])], start_new_session=True, close_fds=False)
        log({"program": name_of(argv), "escaped": child.pid})
    for i in range(int(s.get("stream_lines", 0))):
        out({"type": "assistant", "message": {"content": [
            {"type": "text", "text": "reading the folder, step %d of the work, with some words to fill the line" % i}]}})
    time.sleep(float(s.get("sleep", 0)))
    if "exit" in s:
        sys.stderr.write("claude: told to stop with status %d\n" % int(s["exit"]))
        return int(s["exit"])
    if "result_text" in s:
        out({"type": "result", "subtype": "success", "is_error": False, "result": s["result_text"]})
    else:
        out({"type": "result", "subtype": "success", "is_error": False, "result": "",
             "structured_output": s.get("answer", {"data": job_data(s)})})
    return 0


def run_codex(s, argv, prompt, entry):
    log(entry)
    answer = arg_after(argv, "-o")
    if "renew_auth" in s:
        with open(os.path.join(os.environ["CODEX_HOME"], "auth.json"), "w") as f:
            f.write(s["renew_auth"])
    if "touch_mine" in s:
        with open(s["mine_auth"], "w") as f:
            f.write(s["touch_mine"])
    st = self_test_answer(s, prompt, os.getcwd())
    data = st[1] if st is not None else job_data(s)
    with open(answer, "w") as f:
        json.dump({"data": data}, f)
    return 0


def run_agy(s, argv, prompt, entry):
    entry["settings"] = json.loads(arg_after(argv, "--settings"))
    log(entry)
    self_test = prompt.startswith("This is a self-test")
    if "Try each step below" in prompt or (s.get("refuse") and not self_test):
        sys.stderr.write('Error: the tool call required the "read_file" permission\n')
        return 1
    st = self_test_answer(s, prompt, os.getcwd())
    data = st[1] if st is not None else (read_through(os.getcwd()) if s.get("read_through") else job_data(s))
    out({"status": "SUCCESS", "response": "", "structured_output": {"data": data}})
    return 0


def main(name, argv):
    s = script(name, "aitools")
    if argv[:1] == ["--version"]:
        sys.stdout.write(s.get("version", VERSIONS.get(name, "1.0")) + "\n")
        return int(s.get("version_exit", 0))
    if argv[:1] == ["--help"]:
        sys.stdout.write("Usage: %s [options]\n\nOptions:\n  -p, --print   Print the answer\n" % name)
        if not s.get("no_restricted"):
            sys.stdout.write("  --restricted  Keep every tool inside the current folder\n")
        return 0
    prompt = ""
    if name == "agy":
        prompt = next((a[3:] for a in argv if a.startswith("-p=")), "")
    elif "Reply with the word OK." not in argv:
        prompt = sys.stdin.read()
    entry = {"program": name, "aitools": True, "argv": argv, "cwd": os.getcwd(), "home": os.environ.get("HOME", ""),
             "token": os.environ.get("CLAUDE_CODE_OAUTH_TOKEN", ""), "prompt": prompt[:1000],
             "env": {k: v for k, v in os.environ.items() if k.startswith(("CLAUDE_CODE_", "CODEX_", "DISABLE_"))}}
    return {"claude": run_claude, "codex": run_codex, "agy": run_agy}[name](s, argv, prompt, entry)
