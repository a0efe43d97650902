"""Scenario registry and the context a scenario runs in."""

registry = {}


def scenario(name, screen=(1366, 768), args=(), env=None, start=True):
    """Registers a scenario. It receives a context with .desktop, .qor, .home, .artifacts and .fixtures;
    with start=False the program is not started for it (the scenario starts it itself)."""

    def wrap(fn):
        if name in registry:
            raise ValueError(f"scenario {name} twice")
        registry[name] = dict(fn=fn, screen=screen, args=tuple(args), env=dict(env or {}), start=start)
        return fn

    return wrap


def check(condition, message):
    from .app import ScenarioFailure

    if not condition:
        raise ScenarioFailure(message)
