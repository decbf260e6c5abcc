"""Forking in the scripts the tests run in fresh interpreters: a child that
must end by itself, and reports what it did through a pipe."""

import os
import signal
import sys
import time

from waiting import RUN_DEADLINE, STALL_DEADLINE, wait_until


def others_asleep():
    me = str(os.getpid())
    for task in os.listdir("/proc/self/task"):
        try:
            with open("/proc/self/task/%s/stat" % task) as stat_file:
                stat = stat_file.read()
        except FileNotFoundError:
            continue  # the thread ended
        # The state follows the thread's name, which may hold parentheses.
        if task != me and stat[stat.rindex(")") + 2] != "S":
            return False
    return True


def wait_for_child(pid, name):
    """The status of the child process `pid`, which must end by itself."""
    deadline = time.monotonic() + RUN_DEADLINE
    while True:
        ended, status = os.waitpid(pid, os.WNOHANG)
        if ended:
            return status
        assert time.monotonic() < deadline, "never ended: " + name
        time.sleep(0.05)


def quiet_before_fork():
    # Under AddressSanitizer, whose allocator takes no lock across a fork (a
    # parent thread inside it at the fork leaves the child's allocations
    # hanging), the parent forks once every other thread sleeps in a wait:
    # the robot's reader and I/O threads on the socket, the log flush worker
    # between flushes.
    if "asan" in os.environ.get("LD_PRELOAD", ""):
        assert wait_until(lambda: others_asleep() and others_asleep()), "the parent's threads never went quiet"


def in_forked_child(act, name):
    """The text `act()` returns in a forked child, which then ends as the
    interpreter normally does, releasing what is left; the child must end by
    itself within the stall deadline, with status 0 (2 when `act` raised)."""
    quiet_before_fork()
    reading, writing = os.pipe()
    pid = os.fork()
    if pid == 0:
        status = 2
        try:
            os.close(reading)
            signal.alarm(int(STALL_DEADLINE))
            with os.fdopen(writing, "w") as pipe:
                pipe.write(act())
            status = 0
        finally:
            sys.exit(status)  # in the child, whatever `act` raised
    os.close(writing)
    with os.fdopen(reading) as pipe:
        outcome = pipe.read()
    status = wait_for_child(pid, name)
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, (name, status, outcome)
    return outcome
