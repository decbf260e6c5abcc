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


def answered_by_another_thread(sim, key, result, call):
    """Runs `call`, whose request of `key` the controller `sim` leaves
    unanswered; another Python thread answers it with `result` once it has
    come. The call gets that answer only if it leaves the interpreter to other
    threads while it waits: one that kept the interpreter lock waits out its
    time-out instead, however fast the machine. Returns what `call` returns."""
    since = sim.call("requests", key=key)["next"]
    sim.script(key, once=True, never=True)

    def answer():
        found = []

        def came():
            found[:] = sim.call("requests", key=key, since=since)["requests"]
            return bool(found)

        if wait_until(came, 30):
            request = found[0]
            # As the controller frames its own replies.
            message = {request["verb"]: {key: result}}
            if request.get("id") is not None:
                message["id"] = request["id"]
            sim.call("push", message=message, channel=request["channel"])

    answering = threading.Thread(target=answer)
    answering.start()
    try:
        return call()
    finally:
        answering.join()
