"""Runs the simulated controller (tandu_simctl) as a process and drives it
over its control port: scripted replies, the request log, notifications."""

import json
import os
import pathlib
import socket
import subprocess

from waiting import STALL_DEADLINE


def simctl_path():
    explicit = os.environ.get("TANDU_SIMCTL")
    if explicit:
        return explicit
    # The module lives in <build>/python; the controller in <build>/sim.
    import tanduSDK_python

    build = pathlib.Path(tanduSDK_python.__file__).resolve().parent.parent
    return str(build / "sim" / "tandu_simctl")


class SimClient:
    """A connection to the control port of a running simulated controller;
    scripts in other processes reach the test's controller through one."""

    def __init__(self, address, control_port):
        self.address = address
        self.control_port = control_port
        # A control request that waits for an event ("wait_request") is
        # answered within its own time-out, at most the stall deadline: an
        # answer that takes twice that will not come.
        self._control = socket.create_connection((address, control_port), timeout=2 * STALL_DEADLINE)
        self._replies = self._control.makefile("r", encoding="utf-8")

    def call(self, op, **fields):
        fields["op"] = op
        self._control.sendall((json.dumps(fields) + "\n").encode())
        answer = json.loads(self._replies.readline())
        if not answer.get("ok"):
            raise RuntimeError("%s: %s" % (op, answer.get("error")))
        return answer

    def script(self, key, once=False, **reply):
        self.call("script", key=key, reply=reply, once=once)

    def clear_scripts(self):
        self.call("clear_scripts")

    def refuse_every(self, code):
        """Every command and set of the command channel that no script
        answers is answered with `code` (None: answered as before)."""
        self.call("refuse_every", code=code)

    def requests(self, key=None):
        fields = {} if key is None else {"key": key}
        return self.call("requests", **fields)["requests"]

    def wait_request(self, key):
        """The next request of `key` that no earlier wait handed out, waiting
        for it up to the stall deadline."""
        return self.call("wait_request", key=key, timeout_ms=int(STALL_DEADLINE * 1000))["request"]

    def payloads(self, key):
        return [request["payload"] for request in self.requests(key)]

    def last_payload(self, key):
        payloads = self.payloads(key)
        assert payloads, "no request " + key
        return payloads[-1]

    def clear_requests(self):
        self.call("clear_requests")

    def open_connections(self, channel="command"):
        """Connections open now on `channel`: command, file or realtime."""
        return self.call("status")["open"][channel]

    def notify(self, topic, value):
        self.call("notify", topic=topic, value=value)

    def disconnect(self):
        self._replies.close()
        self._control.close()


class SimController(SimClient):
    def __init__(self, *args, address=None):
        """Starts tandu_simctl with `args` on a free loopback address, or on
        `address` (a controller started again where a killed one was)."""
        # The controller is a program of its own, linked with the runtimes it
        # needs; what is preloaded into the tests' interpreter (a sanitizer's
        # shared runtime) is not for it, and clang's programs, which carry
        # their sanitizer runtime, refuse to start beside a second one.
        environment = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
        self.process = subprocess.Popen(
            [simctl_path(), *(["--free"] if address is None else ["--address", address]), *args],
            env=environment,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            text=True,
        )
        line = self.process.stdout.readline().split()
        if len(line) < 4 or line[0] != "listening":
            self.process.kill()
            raise RuntimeError("tandu_simctl did not start: %r" % (line,))
        super().__init__(line[1], int(line[3]))

    def close(self):
        try:
            self.call("shutdown")
        except (OSError, ValueError, RuntimeError):
            pass
        self._control.close()
        try:
            self.process.wait(timeout=STALL_DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
