"""Welding commands queued from Python with BaseRobot.moveAppend reach the
simulated controller in the order appended, each under the id written into
its box, between ordinary moves that draw on the same id counter."""

import pytest

import tanduSDK_python as t
from waiting import wait_until

aw = t.arcwelding


def pos(x):
    return t.CartesianPosition([x, 0.1, 0.4, 3.1, 0.0, 3.0])


START, TARGET, AUX = pos(0.3), pos(0.4), pos(0.5)


def queued_requests(sim):
    """(key, id, payload) of the motion and welding commands the controller
    received, in arrival order."""
    return [
        (r["key"], r["id"], r["payload"])
        for r in sorted(sim.requests(), key=lambda r: r["seq"])
        if r["key"].startswith("arc_weld_sdk.") or r["key"] in ("move.l", "move.j", "move.c")
    ]


def points(payload):
    """The point objects of a queued body, whether it is one point or a list."""
    body = payload.get("path", payload) if isinstance(payload, dict) else payload
    return body if isinstance(body, list) else [body]


@pytest.fixture
def fresh_queue(sim, robot):
    ec = {}
    robot.moveReset(ec)
    assert ec["ec"] == 0, ec
    sim.clear_requests()
    yield
    robot.moveReset({})


# (commands appended, request key, id prefix)
PROGRAM = [
    (lambda: t.MoveLCommand(TARGET), "move.l", "l"),
    (lambda: aw.ArcOnCommand("on1", "arc1"), "arc_weld_sdk.arc_on", "arc_on"),
    (lambda: aw.WeaveOnCommand("wv1"), "arc_weld_sdk.weave_on", "weave_on"),
    (lambda: aw.WMoveLCommand(TARGET, 20, 5, "wv1", "tr1"), "arc_weld_sdk.wmovel", "wl"),
    (lambda: [aw.WMoveLCommand(TARGET), aw.WMoveLCommand(AUX)], "arc_weld_sdk.wmovel", "wl"),
    (lambda: aw.WMoveCCommand(TARGET, AUX), "arc_weld_sdk.wmovec", "wc"),
    (lambda: (aw.WMoveCCommand(TARGET, AUX),), "arc_weld_sdk.wmovec", "wc"),
    (lambda: aw.WMoveCFCommand(TARGET, AUX, 1.0), "arc_weld_sdk.wmovecf", "wcf"),
    (lambda: [aw.WMoveCFCommand(TARGET, AUX, 1.0)], "arc_weld_sdk.wmovecf", "wcf"),
    (lambda: aw.WMoveLPendulumCommand(START, TARGET, AUX, 10, 2.0), "arc_weld_sdk.wmovelpendulum", "wl_pendulum"),
    (lambda: [aw.WMoveLPendulumCommand(None, AUX, TARGET)], "arc_weld_sdk.wmovelpendulum", "wl_pendulum"),
    (lambda: aw.WeaveOffCommand(), "arc_weld_sdk.weave_off", "weave_off"),
    (lambda: aw.LaserTrackOnCommand("he1", "lt1"), "arc_weld_sdk.laser_track_on", "laser_track_on"),
    (lambda: aw.LaserTrackOffCommand(), "arc_weld_sdk.laser_track_off", "laser_track_off"),
    (lambda: aw.SegOnCommand("sg1"), "arc_weld_sdk.seg_on", "seg_on"),
    (lambda: aw.SegOffCommand(), "arc_weld_sdk.seg_off", "seg_off"),
    (lambda: aw.ArcOffCommand("off1"), "arc_weld_sdk.arc_off", "arc_off"),
    (lambda: aw.FeedOnWireCommand(1.5, 2.5, 0), "arc_weld_sdk.wire_feed", "feed_on_wire"),
    (lambda: aw.FeedBackWireCommand(0.5), "arc_weld_sdk.wire_feed", "feed_back_wire"),
    (lambda: t.MoveAbsJCommand(t.JointPosition([0.1] * 7)), "move.j", "absj"),
]


def test_welding_program_arrives_in_order_with_its_ids(sim, robot, fresh_queue):
    appended = []
    for make, key, prefix in PROGRAM:
        box, ec = t.PyString("old"), {}
        robot.moveAppend(make(), box, ec)
        assert ec["ec"] == 0, (key, ec)
        cmd_id = box.content()
        head, _, number = cmd_id.partition("#")
        assert head == prefix and number.isdigit(), cmd_id
        appended.append((key, cmd_id))

    numbers = [int(cmd_id.partition("#")[2]) for _, cmd_id in appended]
    assert numbers == sorted(numbers) and len(set(numbers)) == len(numbers)
    # an ordinary move may be sent without waiting for its acknowledgement
    assert wait_until(lambda: len(queued_requests(sim)) == len(appended))
    received = queued_requests(sim)
    assert [(key, cmd_id) for key, cmd_id, _ in received] == appended

    by_id = {cmd_id: payload for _, cmd_id, payload in received}
    ids = [cmd_id for _, cmd_id in appended]
    assert points(by_id[ids[1]]) == [{"arcon_data": "on1", "arc_data": "arc1"}]
    assert len(points(by_id[ids[4]])) == 2
    weld_line = points(by_id[ids[3]])[0]
    assert (weld_line["weave_data"], weld_line["track_data"]) == ("wv1", "tr1")
    first, second = points(by_id[ids[9]])[0], points(by_id[ids[10]])[0]
    # the library's order: target, then its auxiliary point
    assert first["start_aux"]["trans"][0] == pytest.approx(START.trans[0])
    assert first["target"]["trans"][0] == pytest.approx(TARGET.trans[0])
    assert first["target_aux"]["trans"][0] == pytest.approx(AUX.trans[0])
    assert first["frequency"] == 2.0
    assert "start_aux" not in second and second["target"]["trans"][0] == pytest.approx(AUX.trans[0])
    assert by_id[ids[11]] is None
    assert points(by_id[ids[17]]) == [{"time": 1.5, "speed": 2.5, "feed": False}]
    assert points(by_id[ids[18]]) == [{"time": 0.5, "speed": 1.0, "reverse": True}]


# commands given -> the definition that takes them, seen by the id prefix
FORMS = [
    (lambda r, box, ec: r.moveAppend(cmd=aw.WMoveLCommand(TARGET), cmdID=box, ec=ec), "l"),
    (lambda r, box, ec: r.moveAppend(cmds=aw.WMoveLCommand(TARGET), cmdID=box, ec=ec), "wl"),
    (lambda r, box, ec: r.moveAppend(cmd=aw.WMoveCFCommand(TARGET, AUX, 1.0), cmdID=box, ec=ec), "cf"),
    (lambda r, box, ec: r.moveAppend(cmd=aw.WMoveCCommand(TARGET, AUX), cmdID=box, ec=ec), "c"),
    (lambda r, box, ec: r.moveAppend([aw.WMoveLCommand(TARGET), aw.WMoveLPendulumCommand(None, TARGET, AUX)], box, ec),
     "l"),
    (lambda r, box, ec: r.moveAppend([aw.WMoveCFCommand(TARGET, AUX, 1.0), t.MoveCFCommand(TARGET, AUX, 1.0)], box, ec),
     "cf"),
]


@pytest.mark.parametrize("append,prefix", FORMS)
def test_keyword_and_mixed_lists_reach_the_base_forms(robot, fresh_queue, append, prefix):
    box, ec = t.PyString(), {}
    append(robot, box, ec)
    assert ec["ec"] == 0, ec
    assert box.content().partition("#")[0] == prefix


REFUSED = [
    lambda r, box, ec: r.moveAppend(cmds=aw.ArcOnCommand(), cmdID=box, ec=ec),
    lambda r, box, ec: r.moveAppend([aw.ArcOnCommand()], box, ec),
    lambda r, box, ec: r.moveAppend(aw.LaserSearchCommand("he", "ls", TARGET), box, ec),
    lambda r, box, ec: r.moveAppend(aw.SegOffCommand(), "not a box", ec),
    lambda r, box, ec: r.moveAppend(aw.WeaveOffCommand(), box, []),
]


@pytest.mark.parametrize("append", REFUSED)
def test_commands_without_a_definition_are_refused(sim, robot, fresh_queue, append):
    box, ec = t.PyString("kept"), {}
    with pytest.raises(TypeError):
        append(robot, box, ec)
    assert box.content() == "kept" and ec == {}
    assert queued_requests(sim) == []


def test_welding_lists_are_checked_like_ordinary_ones(robot, fresh_queue):
    box, ec = t.PyString("kept"), {}
    robot.moveAppend([aw.WMoveLCommand(TARGET)] * 101, box, ec)
    assert ec["ec"] == 259 and box.content() == "kept"
    robot.moveAppend([aw.WMoveLPendulumCommand(START, TARGET, AUX)] * 100, box, ec)
    assert ec["ec"] == 0 and box.content().startswith("wl_pendulum#")


def test_a_robot_that_never_connected_refuses_with_255():
    robot = t.Robot_T_Collaborative_7()
    box, ec = t.PyString("kept"), {}
    robot.moveAppend(aw.ArcOnCommand(), box, ec)
    assert ec["ec"] == 255 and isinstance(ec["message"], str) and box.content() == "kept"


def test_execute_command_sends_welding_moves_as_their_base(sim, robot, fresh_queue):
    ec = {}
    robot.executeCommand([aw.WMoveLCommand(TARGET, 20), aw.WMoveLPendulumCommand(START, TARGET, AUX)], ec)
    assert ec["ec"] == 0, ec
    keys = [r["key"] for r in sim.requests()]
    assert "move.l" in keys and "move.continue" in keys
    assert not any(key.startswith("arc_weld_sdk.") for key in keys)
