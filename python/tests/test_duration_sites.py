"""Every place a duration crosses between Python and the library, found from
the module's own signatures (a method added later joins by itself): each
takes a timedelta and float seconds, and a duration it hands back reads as
the timedelta it was given. Run in a fresh interpreter, one site after the
other, so that a site that crashes the interpreter is named."""

import datetime
import inspect
import json

import tanduSDK_python as t

import bound_methods

WALK = r"""
import datetime, inspect, json, sys
import tanduSDK_python as t
import bound_methods

def classes(module, seen):
    for obj in vars(module).values():
        if inspect.isclass(obj) and obj not in seen:
            seen.add(obj)
            yield obj
        elif inspect.ismodule(obj) and obj.__name__.startswith("tanduSDK_python") and obj not in seen:
            seen.add(obj)
            yield from classes(obj, seen)

def instance(cls, every):
    # A robot's base class: an unconnected robot of a class that derives from
    # it; a class made from a robot (arc welding): made from such a robot.
    for candidate in [cls] + [c for c in every if issubclass(c, cls) and c is not cls]:
        try:
            return bound_methods.construct(candidate, 0)
        except (TypeError, ValueError):
            pass
        for parameters in bound_methods.overloads(candidate.__init__):
            try:
                return candidate(*(argument(kind, every) for _, kind, has_default in parameters if not has_default))
            except (TypeError, ValueError):
                continue
    raise TypeError("no instance of " + cls.__qualname__)

def argument(kind, every):
    # The robot caster names the library's own type.
    if kind.startswith("qorvex::"):
        return instance(getattr(t, kind.split("::")[-1]), every)
    if kind.startswith("tanduSDK_python."):
        return instance(bound_methods.resolve(kind), every)
    return bound_methods.value_of(kind)

every = list(classes(t, set()))
for value in (datetime.timedelta(milliseconds=10), 0.01):
    for cls in every:
        for name, raw in sorted(vars(cls).items()):
            member = getattr(cls, name)
            if isinstance(raw, property) or inspect.isclass(member) or not hasattr(member, "__name__"):
                continue
            for parameters in bound_methods.overloads(member):
                kinds = [kind for _, kind, _ in parameters]
                if "datetime.timedelta" not in kinds:
                    continue
                site = "%s.%s(%s)" % (cls.__qualname__, name, ", ".join(kinds))
                print(json.dumps({"site": site, "value": type(value).__name__}), flush=True)
                args = [value if kind == "datetime.timedelta" else argument(kind, every) for kind in kinds]
                try:
                    if name == "__init__":
                        made = cls(*args)
                        # What the library holds comes back as the timedelta given.
                        for field, prop in vars(cls).items():
                            if isinstance(prop, property) and "timedelta" in (prop.fget.__doc__ or ""):
                                print(json.dumps({"read": site, "field": field,
                                                  "seconds": getattr(made, field).total_seconds()}), flush=True)
                    else:
                        getattr(instance(cls, every), name)(*args)
                    outcome = "returned"
                except Exception as error:
                    outcome = "%s: %s" % (type(error).__name__, error)
                print(json.dumps({"done": site, "outcome": outcome}), flush=True)
print(json.dumps({"end": True}), flush=True)
"""


def run_walk(run_python):
    done = run_python(WALK)
    records = [json.loads(line) for line in done.stdout.splitlines() if line.startswith("{")]
    entered = [r for r in records if "site" in r]
    assert done.returncode == 0 and records and records[-1] == {"end": True}, (
        "the interpreter ended with %d in %s\n%s"
        % (done.returncode, entered[-1] if entered else "(no site)", done.stderr[-2000:])
    )
    return records


def test_every_duration_site_takes_timedelta_and_seconds(run_python):
    records = run_walk(run_python)
    sites = {r["done"]: r["outcome"] for r in records if "done" in r}
    # Every kind of site the module has today: a constructor, the state
    # stream's reads and starts, a welding search's time-out.
    for expected in ("MoveWaitCommand.__init__", "BaseRobot.updateRobotState",
                     "BaseRobot.startReceiveRobotState_Nrt", ".startReceiveRobotState", "ArcWelding.executeLaserSearch"):
        assert any(expected in site for site in sites), (expected, sorted(sites))
    # None of them mistook the duration for a wrong argument.
    assert not [site for site, outcome in sites.items() if outcome.startswith("TypeError")], sites
    # A robot without a state stream says so.
    update = [o for s, o in sites.items() if s.startswith("BaseRobot.updateRobotState")]
    assert update == ["RuntimeError: realtime: rtState: Not start receiving data"], update
    reads = [r for r in records if "read" in r]
    assert reads and all(r["seconds"] == 0.01 for r in reads), reads


def test_durations_cross_both_ways_in_process():
    for given in (datetime.timedelta(milliseconds=500), 0.5):
        command = t.MoveWaitCommand(given)
        assert command.duration_ == datetime.timedelta(milliseconds=500)
    command.duration_ = datetime.timedelta(days=1, microseconds=3)
    assert command.duration_ == datetime.timedelta(days=1, microseconds=3)
    robot = t.VelmoRobot()
    for timeout in (datetime.timedelta(milliseconds=10), 0.01):
        try:
            robot.updateRobotState(timeout)
        except RuntimeError as error:
            assert "Not start receiving data" in str(error)
        else:
            raise AssertionError("updateRobotState without a stream returned")
