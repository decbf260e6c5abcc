"""The Python example of the README runs against the simulated controller."""

import os
import pathlib
import re
import subprocess
import sys

from sim_control import SimController
from waiting import RUN_DEADLINE

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def readme_example():
    text = README.read_text(encoding="utf-8")
    section = text.split("## A first program in Python", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    assert len(blocks) == 1, "one Python example expected"
    return blocks[0]


def test_readme_python_example_runs(tmp_path):
    script = tmp_path / "example.py"
    script.write_text(readme_example(), encoding="utf-8")
    controller = SimController("--model", "VelmoRobot")
    try:
        result = subprocess.run(
            [sys.executable, str(script), controller.address],
            capture_output=True,
            text=True,
            timeout=RUN_DEADLINE,
            env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)),
            cwd=tmp_path,
        )
    finally:
        controller.close()
    assert result.returncode == 0, result.stdout + result.stderr
    lines = result.stdout.splitlines()
    assert any(line.startswith("VelmoKV7 [0.5, 0.5, 0.5, 0.5, 0.5, 0.5]") for line in lines), result.stdout
    assert "soft limits on: True" in result.stdout
    assert any(line.startswith("flange at: [") and line.endswith("] 0") for line in lines), result.stdout
    # The simulated robot stands at its starting joints.
    assert "streamed joints: [0.1, 0.2, 0.3, 0.4, 0.5, 0.6]" in result.stdout


def test_readme_cpp_lines_are_the_first_programs_in_its_order():
    """The README's C++ lines are the example's own, which the build compiles
    and scripts/run-example runs: each stands in the example, in the same
    order, so the README shows code that builds and runs."""
    text = README.read_text(encoding="utf-8")
    section = text.split("## A first program in C++", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"```cpp\n(.*?)```", section, re.S)
    assert len(blocks) == 1, "one C++ excerpt expected"
    example = (README.parent / "examples" / "first_robot_program.cpp").read_text(encoding="utf-8")
    lines = [line.strip() for line in example.splitlines()]
    at = 0
    for shown in (line.strip() for line in blocks[0].splitlines() if line.strip()):
        assert shown in lines[at:], f"not in examples/first_robot_program.cpp after line {at}: {shown}"
        at = lines.index(shown, at) + 1
