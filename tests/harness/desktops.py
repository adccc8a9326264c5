"""The desktops the panel is tried under, each as a user runs it: a real X11
window manager on an Xvfb of the case's own, or a headless Wayland
compositor with the Xwayland it starts. Each runs with a /tmp, a runtime
directory and a session bus of its own (private_tmp, SessionBus).

What each desktop tells truly differs: an X11 window manager's
_NET_CLIENT_LIST_STACKING and the X geometry of a frameless window are
what the screen shows; under Weston, whose X window manager neither reports
the stacking nor moves a window's X position where it shows it, only the
compositor's own screenshot does (Desktop.screenshot)."""

import contextlib
import glob
import os
import shutil
import subprocess
import tempfile

from checks import CaseSkipped, check, wait_until
from display import Xvfb, screenshot
from wm_ready import serving

WIDTH, HEIGHT = 1280, 800


def private_tmp(keep):
    """Covers /tmp with an empty tmpfs seen only inside this sandbox (its
    mount namespace); each path of `keep` under /tmp (the build, the
    sources, which may live there) is bound back in at its own place."""
    outer = os.open("/tmp", os.O_PATH | os.O_DIRECTORY)
    tops = {os.path.relpath(os.path.realpath(p), "/tmp").split(os.sep)[0] for p in keep
            if os.path.realpath(p).startswith("/tmp/")}
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp"], check=True)
    for top in sorted(tops):
        os.makedirs(os.path.join("/tmp", top))
        # Not canonicalized: the fd names the /tmp that the tmpfs now covers.
        subprocess.run(["mount", "--bind", "--no-canonicalize", f"/proc/self/fd/{outer}/{top}",
                        os.path.join("/tmp", top)], check=True, pass_fds=(outer,))
    os.close(outer)
    os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
    os.chmod("/tmp/.X11-unix", 0o1777)


class SessionBus:
    """A session bus of the desktop's own: without one, Qt and the
    desktops would autolaunch one each, or find none."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--print-address={write_fd}"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            self.address = pipe.readline().strip()
        check(self.address, "the session bus did not start")

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def program(name, home):
    """The program's path. kwin_wayland carries a file capability
    (cap_sys_resource) that the sandbox's bounding set lacks, so exec'ing it
    fails: a copy without it runs."""
    path = shutil.which(name)
    if path is None:
        raise CaseSkipped(f"{name} is not installed")
    if name != "kwin_wayland":
        return path
    copy = os.path.join(home, name)
    shutil.copyfile(path, copy)
    os.chmod(copy, 0o755)
    return copy


class Desktop:
    """A running desktop: `display` for the panel and the X tools, `env` to
    run them with, `extra_env` for the panel (a Wayland session's own
    variables). Subclasses start it."""

    reports_stacking = True  # _NET_CLIENT_LIST_STACKING is what the screen shows
    keeps_skip_taskbar = True  # the window's _NET_WM_STATE is left as the panel set it
    places_panel = True
    reserves_struts = True  # a dock's _NET_WM_STRUT_PARTIAL shrinks _NET_WORKAREA
    keeps_out_of_struts = False  # no window may overlap a dock's reserved strip
    no_input = None  # why keys and clicks cannot reach a window, where they cannot

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="tamrel-desktop-")
        self.runtime = os.path.join(self.home, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.log_path = os.path.join(self.home, "desktop.log")
        self.log = open(self.log_path, "wb")
        self.bus = SessionBus()
        self.procs = []
        self.display = None
        self.extra_env = {"DBUS_SESSION_BUS_ADDRESS": self.bus.address}

    def base_env(self):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
               "XDG_RUNTIME_DIR": self.runtime, "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
               "DBUS_SESSION_BUS_ADDRESS": self.bus.address, "LANG": "C.UTF-8"}
        if "XAUTHORITY" in os.environ:
            env["XAUTHORITY"] = os.environ["XAUTHORITY"]
        return env

    @property
    def env(self):
        return dict(self.base_env(), DISPLAY=self.display)

    @contextlib.contextmanager
    def ended_on_failure(self):
        """A desktop that fails to start ends what it started."""
        try:
            yield
        except BaseException:
            self.close()
            raise

    def start(self, command, env):
        proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=self.log,
                                stderr=subprocess.STDOUT, cwd=self.home)
        self.procs.append(proc)
        return proc

    def pids(self):
        return [p.pid for p in self.procs] + [self.bus.proc.pid]

    def root(self, prop):
        return subprocess.run(["xprop", "-root", prop], env=self.env, capture_output=True,
                              text=True, timeout=20).stdout

    def managing(self):
        return "window id" in self.root("_NET_SUPPORTING_WM_CHECK")

    def wait_managing(self, what):
        ok = wait_until(lambda: self.managing() or any(p.poll() is not None for p in self.procs),
                        60, step=0.1)
        check(ok and all(p.poll() is None for p in self.procs),
              f"{what} did not start:\n{self.log_text()}")

    def stacking(self):
        """The windows from bottom to top, as the window manager reports."""
        out = self.root("_NET_CLIENT_LIST_STACKING").split("#")[-1].replace(",", " ").split()
        return [int(w, 16) for w in out if w.startswith("0x")]

    # What the screen shows, as a function (x, y) -> (r, g, b); None where
    # nothing takes the screen as it is (Xwayland's root shows no window).
    screenshot = None

    def log_text(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")[-3000:]

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        self.bus.close()
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)


class X11Desktop(Desktop):
    """A window manager on an Xvfb of the case's own."""

    def __init__(self, name, command, env_changes=None):
        super().__init__()
        self.xvfb = None
        with self.ended_on_failure():
            self.xvfb = Xvfb(WIDTH, HEIGHT)
            self.display = self.xvfb.display
            self.start([program(command[0], self.home), *command[1:]],
                       dict(self.env, **(env_changes or {})))
            self.wait_managing(name)

    def pids(self):
        return super().pids() + [self.xvfb.proc.pid]

    def screenshot(self):
        # Xvfb's frame buffer is the screen, a compositing manager's
        # output included.
        return screenshot(self.display, WIDTH, HEIGHT)

    def close(self):
        super().close()
        if self.xvfb:
            self.xvfb.close()


class WaylandDesktop(Desktop):
    """A headless compositor and its Xwayland. The panel gets the Wayland
    session's variables too, and QT_QPA_PLATFORM as some guides set it:
    it must still come up on X11."""

    socket = "wayland-tamrel"

    def __init__(self, name, command):
        super().__init__()
        with self.ended_on_failure():
            self.start([program(command[0], self.home), *command[1:]], self.base_env())
            # The socket by its whole path: the panel has a runtime directory
            # of its own, against which a bare name would find nothing.
            wayland = os.path.join(self.runtime, self.socket)
            self.extra_env.update({"WAYLAND_DISPLAY": wayland, "XDG_SESSION_TYPE": "wayland",
                                   "QT_QPA_PLATFORM": "wayland;xcb"})
            found = wait_until(
                lambda: self.x_display() or any(p.poll() is not None for p in self.procs),
                60, step=0.1)
            check(found and self.x_display(), f"{name} started no Xwayland:\n{self.log_text()}")
            self.display = self.x_display()
            # Mutter's Xwayland admits only holders of the cookie it wrote;
            # the panel and the X tools take it from here (linux_panel.Panel).
            cookies = glob.glob(os.path.join(self.runtime, ".mutter-Xwaylandauth*"))
            if cookies:
                os.environ["XAUTHORITY"] = cookies[0]
            self.wait_managing(name)

    def x_display(self):
        # The /tmp is the sandbox's own: any X socket in it is this
        # compositor's Xwayland. Mutter opens a second one, numbered after
        # the public one, for its own services.
        numbers = sorted(int(s.rsplit("X", 1)[1]) for s in glob.glob("/tmp/.X11-unix/X*"))
        return f":{numbers[0]}" if numbers else None


class Weston(WaylandDesktop):
    reports_stacking = False
    keeps_skip_taskbar = False  # its X window manager rewrites _NET_WM_STATE
    places_panel = False  # see the README: it places a utility window by its frame
    reserves_struts = False
    no_input = ("its headless backend has no seat: no pointer to click with (Xwayland ends "
                "on a pointer warp) and no keyboard focus")

    def __init__(self):
        # Its start fades the screen in, which the screenshot would catch.
        self.config = tempfile.NamedTemporaryFile("w", suffix=".ini", delete=False)
        self.config.write("[shell]\nstartup-animation=none\nanimation=none\n"
                          "close-animation=none\n")
        self.config.close()
        super().__init__("weston", ["weston", "--backend=headless-backend.so", "--use-pixman",
                                    f"--config={self.config.name}",
                                    "--xwayland", f"--width={WIDTH}", f"--height={HEIGHT}",
                                    f"--socket={self.socket}", "--idle-time=0",
                                    # lets weston-screenshooter take the screen
                                    "--debug"])

    def managing(self):
        # Weston's X window manager names itself on the X display but sets
        # no _NET_SUPPORTING_WM_CHECK; its window is there once it runs.
        out = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env, capture_output=True,
                             text=True, timeout=20).stdout
        return '"Weston WM"' in out

    def screenshot(self):
        before = set(glob.glob(os.path.join(self.home, "wayland-screenshot*.png")))
        subprocess.run(["weston-screenshooter"], env=dict(self.base_env(),
                                                           WAYLAND_DISPLAY=self.socket),
                       cwd=self.home, check=True, capture_output=True, timeout=30)
        shots = set(glob.glob(os.path.join(self.home, "wayland-screenshot*.png"))) - before
        check(len(shots) == 1, "weston-screenshooter saved no picture")
        path = shots.pop()
        raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                             capture_output=True, timeout=30).stdout
        os.unlink(path)
        check(len(raw) == WIDTH * HEIGHT * 3, "unexpected screenshot size")
        return lambda x, y: tuple(raw[(y * WIDTH + x) * 3:(y * WIDTH + x) * 3 + 3])

    def close(self):
        super().close()
        os.unlink(self.config.name)


def KWin(desktop):
    """KWin keeps every ordinary window out of the strip a dock reserves
    along the whole edge (_NET_WORKAREA), when it maps it and when it moves."""
    desktop.keeps_out_of_struts = True
    return desktop


def Openbox(desktop):
    """openbox leaves unmanaged a window mapped while it still starts up,
    after it has claimed the screen: no case maps one before it serves."""
    with desktop.ended_on_failure():
        check(serving(desktop.display, desktop.env, 60), "openbox never came through its start-up")
    return desktop


MONITOR = f"{WIDTH}x{HEIGHT}"

DESKTOPS = {
    "openbox": lambda: Openbox(X11Desktop("openbox", ["openbox", "--sm-disable"])),
    "xfwm4": lambda: X11Desktop("xfwm4", ["xfwm4", "--compositor=off", "--sm-client-disable"]),
    "marco": lambda: X11Desktop("marco", ["marco", "--no-composite", "--sm-disable"]),
    "kwin_x11": lambda: KWin(X11Desktop("kwin_x11", ["kwin_x11", "--replace"])),
    "mutter_x11": lambda: X11Desktop("mutter", ["mutter", "--x11", "--replace", "--sm-disable"]),
    "mutter_wayland": lambda: WaylandDesktop(
        "mutter", ["mutter", "--headless", "--wayland", "--virtual-monitor", MONITOR,
                   "--wayland-display", WaylandDesktop.socket, "--sm-disable"]),
    "kwin_wayland": lambda: KWin(WaylandDesktop(
        "kwin_wayland", ["kwin_wayland", "--virtual", "--xwayland", "--width", str(WIDTH),
                         "--height", str(HEIGHT), "--socket", WaylandDesktop.socket,
                         "--no-lockscreen", "--no-global-shortcuts"])),
    "weston": Weston,
}
