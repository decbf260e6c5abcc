import os
import subprocess
import sys
import textwrap

import pytest


@pytest.fixture
def run_python():
    """Runs a script in a fresh interpreter with this process's module path;
    returns the completed process. A hang fails the test after `timeout`."""

    def run(script, timeout=30):
        return subprocess.run(
            [sys.executable, "-c", textwrap.dedent(script)],
            capture_output=True,
            text=True,
            timeout=timeout,
            env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)),
        )

    return run
