"""Operator scenarios: the real QOR under a window manager, driven through its accessibility tree."""

from .app import Node, Qor, ScenarioFailure
from .desktop import Desktop, DesktopError
from .scenario import check, scenario, registry
