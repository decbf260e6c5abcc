"""Call overhead of the Python module, side by side with plain Python.

Run with the module on the path:
    PYTHONPATH=build/release/python /usr/bin/python3 bench/python_call_overhead.py

Times a trivial bound method (Finishable.isFinished), building a
CartesianPosition from a list of 6 numbers, and, for comparison, a plain
Python function and a small Python class doing the same amount of work; and
a robot getter (operateMode on a robot that never connected, so that the
library answers at once) beside the plain bound function `message`, which
takes the same dict argument and releases nothing.
Reports the best of several repeats, in nanoseconds per call, and the
ratio of each bound call to its plain Python counterpart.

With TANDU_BENCH_SMOKE set (as ctest runs it), each case runs a few calls
only, to show that it still runs; the figures then mean nothing.
"""

import os
import sys
import timeit

import tanduSDK_python as t

SMOKE = os.environ.get("TANDU_BENCH_SMOKE", "") not in ("", "0")
REPEATS = 1 if SMOKE else 7
NUMBER = 10 if SMOKE else 200_000


class PyFinishable:
    __slots__ = ("finished",)

    def __init__(self):
        self.finished = 0

    def isFinished(self):
        return self.finished


class PyPose:
    __slots__ = ("trans", "rpy", "pos")

    def __init__(self, values):
        self.trans = list(values[:3])
        self.rpy = list(values[3:])
        self.pos = [0.0] * 16


def plain_function():
    return 0


def best_ns(statement, env):
    timer = timeit.Timer(statement, globals=env)
    return min(timer.repeat(repeat=REPEATS, number=NUMBER)) / NUMBER * 1e9


def main():
    env = {
        "t": t,
        "bound": t.Finishable(),
        "plain_obj": PyFinishable(),
        "plain_function": plain_function,
        "PyPose": PyPose,
        "values": [0.1, 0.2, 0.3, 0.0, 0.0, 3.14],
        "robot": t.Robot_T_Collaborative_7(),
        "ec": {"message": ""},
    }
    pairs = [
        ("trivial call", "bound.isFinished()", "plain_obj.isFinished()"),
        ("trivial call vs function", "bound.isFinished()", "plain_function()"),
        ("CartesianPosition(6 values)", "t.CartesianPosition(values)", "PyPose(values)"),
        ("getter vs bound function", "robot.operateMode(ec)", "t.message(ec)"),
    ]
    print(f"Python {sys.version.split()[0]}, best of {REPEATS} x {NUMBER} calls")
    print(f"{'case':30} {'bound ns':>10} {'python ns':>10} {'ratio':>7}")
    for name, bound, plain in pairs:
        bound_ns = best_ns(bound, env)
        plain_ns = best_ns(plain, env)
        print(f"{name:30} {bound_ns:10.1f} {plain_ns:10.1f} {bound_ns / plain_ns:7.2f}")


if __name__ == "__main__":
    main()
