"""Waiting helpers of the tests: on a condition with a deadline, and a
Python thread that shows whether a call leaves it the interpreter."""

import threading
import time


def wait_until(condition, seconds=5.0):
    """Polls `condition` until it holds or `seconds` have passed; reports
    whether it held."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def ticks_during(call):
    """Runs `call` while another Python thread counts every 5 ms; returns the
    count reached during the call (about none if the call kept the
    interpreter lock)."""
    ticks = []
    done = threading.Event()

    def count():
        while not done.is_set():
            ticks.append(None)
            time.sleep(0.005)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        call()
        return len(ticks)
    finally:
        done.set()
        counter.join()
