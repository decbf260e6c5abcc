"""Waiting helpers of the tests: on a condition with a deadline, and a
Python thread that shows whether a call leaves it the interpreter."""

import threading
import time

# The deadline, in seconds, of a wait for something that must happen (a
# reply, a callback, a request reaching the controller, a thread's or a
# process's end): only a stall reaches it. The tests run beside builds on
# busy, shared machines, where a step that takes milliseconds alone can take
# seconds; a passing test never pays it. A check that something does not
# happen keeps its own short window.
STALL_DEADLINE = 60.0

# Of a script run in a fresh interpreter, or of a whole test: longer than the
# stall deadline of one wait inside, so that a stalled wait reports itself.
RUN_DEADLINE = 2 * STALL_DEADLINE


def wait_until(condition, seconds=STALL_DEADLINE):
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

        if wait_until(came):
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
