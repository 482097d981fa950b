"""A child interpreter for what only a process of its own shows: the first panic, the first
array test, the first use of the borrow registry. It imports the module from where this one
found it."""
import os
import subprocess
import sys
import textwrap

import _quintrel


def run_fresh(code, *args):
    """The finished child that ran `code` (dedented) with `args` as sys.argv[1:]: its exit
    status, stdout and stderr."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code), *args], capture_output=True, text=True,
                          timeout=120, env={**os.environ, "PYTHONPATH": os.path.dirname(_quintrel.__file__)})
