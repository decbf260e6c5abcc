"""The fate of queued moves when the queue stops following them, through the
module: whichever way the connection ends (the controller killed and started
again before a connection call or the robot's own reconnection, a connection
call or a disconnection on a running controller, a controller that never
comes back), every move sent and not finished, and every move still waiting
to be sent, reaches the moveExecution callback exactly once, with 256 and not
reached; a switch to the task mode (the module has no real-time control),
which the queue does not drive, reports each the same way with 262."""

import threading

import pytest

import tanduSDK_python as t
from sim_control import SimController
from waiting import STALL_DEADLINE

KEY = t.EventInfoKey.MoveExecution


def _line(x):
    return t.MoveLCommand(t.CartesianPosition([x, 0.0, 0.5, 3.14, 0.0, 3.14]))


class Reports:
    """The reports of the robot's moveExecution callback. On the first report
    of one of the test's moves the callback calls back into the robot, as a
    program waiting for its moves does: a report made under one of the
    library's locks would never return (the module may refuse the calls)."""

    def __init__(self, robot):
        self.robot = robot
        self.watched = []
        self.list = []
        self.called_back = False
        self.returned = False
        self.changed = threading.Condition()

    def __call__(self, info):
        with self.changed:
            self.list.append(info)
            call_back = not self.called_back and info[KEY.ID] in self.watched
            self.called_back = self.called_back or call_back
        if call_back:
            self.robot.queryEventInfo(t.Event.moveExecution, {})
            self.robot.moveAppend(_line(0.3), t.PyString(""), {})
        with self.changed:
            self.returned = self.returned or call_back
            self.changed.notify_all()

    def of(self, cmd_id):
        with self.changed:
            return [info for info in self.list if info[KEY.ID] == cmd_id]

    def wait_for_each(self):
        with self.changed:
            return self.changed.wait_for(
                lambda: all(any(i[KEY.ID] == w for i in self.list) for w in self.watched), STALL_DEADLINE
            )


def kill(sim):
    sim.process.kill()
    sim.process.wait()
    sim.disconnect()


def connect_with_ec(robot, address):
    ec = {}
    robot.connectToRobot(ec)
    assert ec["ec"] == 0, ec


def connect_with_addresses(robot, address):
    robot.connectToRobot(address, address)


def after_own_reconnection(robot, address, sim):
    """A move appended once the robot's own reconnection has reset the new
    controller's queue leaves after the lost moves were reported."""
    sim.wait_request("move.reset")
    box, ec = t.PyString(""), {}
    robot.moveAppend(_line(0.4), box, ec)
    assert ec["ec"] == 0, ec
    while sim.wait_request("move.l")["id"] != box.content():
        pass


def disconnect(robot, address):
    ec = {}
    robot.disconnectFromRobot(ec)
    assert ec["ec"] == 0, ec


def switch_to(mode):
    """Reported before the switch returns; neither the queue's return nor a
    disconnection reports them again."""

    def switch(robot, address, reports):
        ec = {}
        robot.setMotionControlMode(mode, ec)
        assert ec["ec"] == 0, ec
        assert reports.wait_for_each()
        robot.setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
        assert ec["ec"] == 0, ec
        disconnect(robot, address)

    return switch


# How the queue stops following the moves: (the controller is killed, it is
# started again, what the program does then, the code each move gets).
ENDS = {
    "killed, restarted, connectToRobot(ec)": (True, True, connect_with_ec, 256),
    "killed, restarted, connectToRobot(remoteIP, localIP)": (True, True, connect_with_addresses, 256),
    "killed, restarted, the robot's own reconnection": (True, True, after_own_reconnection, 256),
    "connectToRobot(ec) on the running controller": (False, False, connect_with_ec, 256),
    "connectToRobot(remoteIP, localIP) on the running controller": (False, False, connect_with_addresses, 256),
    "disconnectFromRobot": (False, False, disconnect, 256),
    "killed, never back": (True, False, None, 256),
    "setMotionControlMode(NrtQLTask)": (False, False, switch_to(t.MotionControlMode.NrtQLTask), 262),
}


@pytest.mark.parametrize("end", ENDS)
def test_every_move_in_flight_is_reported_lost_exactly_once(end):
    killed, restarted, then, code = ENDS[end]
    sim = SimController()
    address = sim.address
    robot = None
    try:
        robot = t.Robot_T_Collaborative_7(address, address)
        ec = {}
        robot.setMotionControlMode(t.MotionControlMode.NrtCommandMode, ec)
        assert ec["ec"] == 0, ec
        reports = Reports(robot)
        robot.setEventWatcher(t.Event.moveExecution, reports, ec)
        assert ec["ec"] == 0, ec

        # Three points in flight (one move, then one of two points), and a
        # move waiting behind them; the queue is not started, so none finishes.
        robot.setMaxCacheSize(3, ec)
        assert ec["ec"] == 0, ec
        ids = []
        for cmds in (_line(0.0), [_line(0.1), _line(0.2)], _line(0.3)):
            box = t.PyString("")
            robot.moveAppend(cmds, box, ec)
            assert ec["ec"] == 0, ec
            ids.append(box.content())
        assert sim.wait_request("move.l")["id"] == ids[0]
        assert sim.wait_request("move.l")["id"] == ids[1]
        with reports.changed:
            reports.watched = ids

        if killed:
            kill(sim)
        if restarted:
            sim = SimController(address=address)
        if then is after_own_reconnection:
            then(robot, address, sim)
        elif code == 262:
            then(robot, address, reports)
        elif then is not None:
            then(robot, address)
        else:
            # Reported with no call of the program's; a disconnection after
            # that reports nothing more.
            assert reports.wait_for_each()
            robot.disconnectFromRobot({})

        assert reports.wait_for_each()
        for cmd_id in ids:
            mine = reports.of(cmd_id)
            assert len(mine) == 1, (cmd_id, mine)
            assert mine[0]["error"]["ec"] == code and not mine[0]["reachTarget"], mine
        with reports.changed:
            assert reports.changed.wait_for(lambda: reports.returned, STALL_DEADLINE)
    finally:
        if robot is not None:
            robot.disconnectFromRobot({})
        if not killed or restarted:
            sim.close()
