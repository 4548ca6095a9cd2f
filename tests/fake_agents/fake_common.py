"""What the agents' stand-ins share: the folder of the invoked name (where
script.json is read and calls.jsonl written), their output lines and their
reading of arguments.
"""
import json
import os
import sys


def here():
    return os.path.dirname(os.path.abspath(sys.argv[0]))


def script(name, section=None):
    """The object of program name in script.json (inside its member section
    when given); empty when there is none."""
    try:
        with open(os.path.join(here(), "script.json")) as f:
            top = json.load(f)
    except FileNotFoundError:
        return {}
    if section is not None:
        top = top.get(section, {})
    return top.get(name, {})


def log(entry):
    with open(os.path.join(here(), "calls.jsonl"), "a") as f:
        f.write(json.dumps(entry) + "\n")


def out(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def arg_after(argv, flag):
    for i, a in enumerate(argv):
        if a == flag and i + 1 < len(argv):
            return argv[i + 1]
    return None
