#!/usr/bin/env python3
"""Runs a program under a locale built for the run.

    in_locale.py LOCALEDEF DIR LOCALE PROGRAM [ARG...]

Builds LOCALE (for example de_DE) in UTF-8 into DIR with LOCALEDEF, then
runs PROGRAM with LOCPATH=DIR, LC_ALL=LOCALE.UTF-8 and
FW_EXPECT_COMMA_LOCALE=1, and ends with its status. Without localedef or
the locale's source the run is skipped (status 77), with the reason.
"""

import os
import subprocess
import sys


def main(localedef, folder, name, program):
    source = os.path.join("/usr/share/i18n/locales", name)
    if not os.access(localedef, os.X_OK) or not os.path.exists(source):
        print(f"in_locale: skipped: no localedef or no {source} on this machine", file=sys.stderr)
        return 77
    target = os.path.join(folder, name + ".UTF-8")
    os.makedirs(folder, exist_ok=True)
    # localedef reports warnings with status 1 and still writes the locale.
    subprocess.run([localedef, "-i", name, "-f", "UTF-8", target], capture_output=True)
    if not os.path.isdir(target):
        print(f"in_locale: skipped: localedef could not build {name}.UTF-8", file=sys.stderr)
        return 77
    env = dict(os.environ, LOCPATH=folder, LC_ALL=name + ".UTF-8", FW_EXPECT_COMMA_LOCALE="1")
    return subprocess.run(program, env=env).returncode


if __name__ == "__main__":
    if len(sys.argv) < 5:
        print("usage: in_locale.py LOCALEDEF DIR LOCALE PROGRAM [ARG...]", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]))
