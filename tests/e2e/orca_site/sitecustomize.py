"""Loaded by Orca's interpreter under the end-to-end flows (through
PYTHONPATH):

- Orca's debug log, named by ZEMBREL_ORCA_LOG, is written line by line
  instead of in blocks, so that a flow reads what was said at once;
- Orca counts no other Orca of the user as running. It refuses to start
  beside one (and --replace kills them all), while each flow's Orca works on
  its own display and buses: two flows at once, or a flow beside someone's
  screen reader, would end each other's. (setproctitle.py names this Orca
  apart, so that others do not count it either.)"""

import builtins
import os
import subprocess

_LOG = os.environ.get("ZEMBREL_ORCA_LOG")
_open = builtins.open


def _open_by_lines(file, mode="r", *args, **kwargs):
    if _LOG and file == _LOG and "w" in mode and not args and "buffering" not in kwargs:
        kwargs["buffering"] = 1
    return _open(file, mode, *args, **kwargs)


builtins.open = _open_by_lines

_Popen = subprocess.Popen


class _AloneOrca(_Popen):
    """Orca's search for other Orcas ("pgrep -u UID -x orca") finds only itself."""

    def __init__(self, args, *rest, **kwargs):
        if _LOG and isinstance(args, str) and args.startswith("pgrep ") and "-x orca" in args:
            args = f"echo {os.getpid()}"
        super().__init__(args, *rest, **kwargs)


subprocess.Popen = _AloneOrca
