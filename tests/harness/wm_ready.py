"""Whether a window manager has come through its start-up and serves
clients from its event loop. openbox sets _NET_SUPPORTING_WM_CHECK early
in its start-up; a window mapped between then and its event loop may be
left unmanaged for good (its strut never reserved). A case maps its
windows after this."""

import ctypes
import subprocess

from checks import wait_until

_EXTENTS_MASK = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect


def _xlib():
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
    xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                         ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                         ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.c_void_p]
    xlib.XFlush.argtypes = xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return xlib


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def serving(display, env, timeout):
    """True once the window manager on `display` answers a request that
    only its event loop answers: _NET_REQUEST_FRAME_EXTENTS for a window
    never mapped, which it answers by setting _NET_FRAME_EXTENTS on it.
    openbox drops what reaches it while it starts up, the request
    included, so it is sent again until answered."""
    xlib = _xlib()
    dpy = xlib.XOpenDisplay(display.encode())
    if not dpy:
        return False
    try:
        root = xlib.XDefaultRootWindow(dpy)
        window = xlib.XCreateSimpleWindow(dpy, root, 0, 0, 10, 10, 0, 0, 0)
        event = _Event()
        message = event.xclient
        message.type, message.window, message.format = 33, window, 32  # ClientMessage
        message.message_type = xlib.XInternAtom(dpy, b"_NET_REQUEST_FRAME_EXTENTS", 0)

        def answered():
            out = subprocess.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], env=env,
                                 capture_output=True, text=True, timeout=20).stdout
            if "=" in out:
                return True
            xlib.XSendEvent(dpy, root, 0, _EXTENTS_MASK, ctypes.byref(event))
            xlib.XFlush(dpy)
            return False
        return wait_until(answered, timeout, step=0.1)
    finally:
        xlib.XCloseDisplay(dpy)
