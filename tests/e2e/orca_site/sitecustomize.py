"""Loaded by Orca's interpreter under the end-to-end flows (through
PYTHONPATH): Orca's debug log, named by ZEMBREL_ORCA_LOG, is written line by
line instead of in blocks, so that a flow reads what was said at once."""

import builtins
import os

_LOG = os.environ.get("ZEMBREL_ORCA_LOG")
_open = builtins.open


def _open_by_lines(file, mode="r", *args, **kwargs):
    if _LOG and file == _LOG and "w" in mode and not args and "buffering" not in kwargs:
        kwargs["buffering"] = 1
    return _open(file, mode, *args, **kwargs)


builtins.open = _open_by_lines
