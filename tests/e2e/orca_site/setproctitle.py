"""Found by Orca under the end-to-end flows (through PYTHONPATH) in place of
python3-setproctitle. Orca names its process "orca", the name by which any
other Orca of the user finds it, refuses to start beside it or (with
--replace) kills it: a flow's Orca is named apart, so that a screen reader
someone else runs on the machine, or another checkout's flow, leaves it be."""

import ctypes

PR_SET_NAME = 15


def setproctitle(_name):
    name = ctypes.create_string_buffer(b"zembrel-orca")
    ctypes.CDLL("libc.so.6").prctl(PR_SET_NAME, ctypes.byref(name), 0, 0, 0)
