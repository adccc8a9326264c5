"""The real Linux `tamrel`, started as the Linux end-to-end drivers start
it: with probe_shim.so preloaded to record captions and clock settings and
to give it a pretend clock, on an X display of the case's own, with the time
page served on the program's own port."""

import argparse
import os
import shutil
import struct
import subprocess
import tempfile
import time

import layout
from page import PageServer
from program import Program

SCREEN_W, SCREEN_H = 1280, 800
LAYOUT = layout.load()
TZ = "Asia/Shanghai"


# The page reader the panel loads at its first pass, found beside it.
PAGE_MODULE = "tamrel-page.so"


def copy_panel(tamrel, destination):
    """The panel copied to the path `destination`, its page reader beside
    it; returns `destination`."""
    shutil.copy2(tamrel, destination)
    shutil.copy2(os.path.join(os.path.dirname(tamrel), PAGE_MODULE),
                 os.path.join(os.path.dirname(destination), PAGE_MODULE))
    return destination


def arguments(description=None):
    """The options every Linux driver takes; a driver adds its own."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--tamrel", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--port", type=int, default=80, help="the time page's port")
    return parser


def in_zone():
    """The page server and the program reckon local time in the same zone."""
    os.environ["TZ"] = TZ
    time.tzset()


def serve(args, make_page, **options):
    """The time page on the program's own port (--port); see PageServer."""
    return PageServer(make_page, port=args.port, **options)


class Panel(Program):
    """The running program and what the probe saw of it."""

    def __init__(self, args, display, offset=0, follow=False, argv=(), env_changes=None,
                 launcher=(), stderr=None, program=None):
        """`offset` puts the pretend clock that many seconds off, `follow`
        lets it be set. `argv` is given to the program (`program`, else
        --tamrel), `launcher` runs it (a command that ends by exec'ing its
        arguments), `env_changes` sets variables or, given None, removes
        them."""
        self.workdir = tempfile.mkdtemp(prefix="tamrel-e2e-")
        log_path = os.path.join(self.workdir, "probe.log")
        # The pretend clock's offset, shared by the panel and tamrel-clock.
        clock_path = os.path.join(self.workdir, "probe.clock")
        with open(clock_path, "wb") as f:
            f.write(struct.pack("<q", offset * 1_000_000_000))
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.workdir,
            "XDG_RUNTIME_DIR": self.workdir,
            "DISPLAY": display,
            "QT_QPA_PLATFORM": "xcb",
            "TZ": TZ,
            "LANG": "C.UTF-8",
            "LD_PRELOAD": args.probe,
            "TAMREL_PROBE_LOG": log_path,
            "TAMREL_PROBE_CLOCK": clock_path,
            "TAMREL_PROBE_SET": "follow" if follow else "refuse",
        }
        # XAUTHORITY, and the options of a sanitizer build.
        for key in ("XAUTHORITY", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                env[key] = os.environ[key]
        display_env = {key: env[key] for key in ("DISPLAY", "PATH", "XAUTHORITY") if key in env}
        for key, value in (env_changes or {}).items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        command = [program or args.tamrel, *argv]
        if launcher:
            # The probe goes into the program alone, not into the launcher.
            command = [*launcher, "env", "LD_PRELOAD=" + env.pop("LD_PRELOAD"), *command]
        super().__init__(command, log_path, env=env, display_env=display_env,
                         stdin=subprocess.DEVNULL, stderr=stderr)

    def kill(self):
        super().kill()
        shutil.rmtree(self.workdir, ignore_errors=True)


def save_panel(display, geometry, path):
    """The panel's picture, cut from the screen, as an image file."""
    left, top, width, height = geometry
    subprocess.run(["import", "-display", display, "-window", "root", "-crop",
                    f"{width}x{height}+{left}+{top}", "+repage", path], check=True, timeout=30)
