#!/usr/bin/env bash
# Takes the pictures of Kelvary that the README and the AppStream entry show: the built program on
# a private X desktop (Xvfb, openbox, trayer; see bench/private_desktop.sh) with a compositing
# manager (xcompmgr) over a plain wallpaper, a private HOME and preferences, and a Trash of its
# own holding a dozen items (the program sees no volume but that home). Each picture is the
# screen read back with ImageMagick's import, cut to what it shows with some desktop around it:
#
#   menu.png         the status-area menu, open under the tray icon
#   can.png          the desktop can, full, with its count
#   preferences.png  the preferences window
#
# Run it after changing what one of them shows, look at the pictures, and commit them:
#
#   scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]   (defaults: build/default, docs/screenshots)
#
# The sizes in data/com.morvane.Kelvary.metainfo.xml.in are those of these pictures.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
out=${2:-docs/screenshots}
program=$build/bin/kelvary
trash_tool=$build/bin/kelvary-trash
for tool in "$program" "$trash_tool"; do
  [[ -x "$tool" ]] || { echo "screenshots: no $tool; build the kelvary and kelvary-trash targets first" >&2; exit 1; }
done
for tool in import xwininfo xcompmgr; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done
program=$(realpath "$program")
trash_tool=$(realpath "$trash_tool")
out=$(realpath -m "$out")
mkdir -p "$out"

# shellcheck source=bench/private_desktop.sh
source bench/private_desktop.sh

# The wallpaper: a gradient drawn into a pixmap that stays the root window's background, named
# in _XROOTPMAP_ID, where the compositing manager looks for what to draw behind every window.
python3 - <<'PY'
import ctypes, ctypes.util
x = ctypes.CDLL(ctypes.util.find_library("X11"))
ul, vp, i = ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int
x.XOpenDisplay.restype = vp
for name, res, args in (
        ("XDefaultScreen", i, [vp]), ("XRootWindow", ul, [vp, i]), ("XDisplayWidth", i, [vp, i]),
        ("XDisplayHeight", i, [vp, i]), ("XDefaultDepth", i, [vp, i]),
        ("XCreatePixmap", ul, [vp, ul, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]),
        ("XCreateGC", vp, [vp, ul, ul, vp]), ("XSetForeground", i, [vp, vp, ul]),
        ("XFillRectangle", i, [vp, ul, vp, i, i, ctypes.c_uint, ctypes.c_uint]),
        ("XSetWindowBackgroundPixmap", i, [vp, ul, ul]), ("XClearWindow", i, [vp, ul]),
        ("XInternAtom", ul, [vp, ctypes.c_char_p, i]),
        ("XChangeProperty", i, [vp, ul, ul, ul, i, i, vp, i]),
        ("XSetCloseDownMode", i, [vp, i]), ("XCloseDisplay", i, [vp])):
    getattr(x, name).restype, getattr(x, name).argtypes = res, args
dpy = x.XOpenDisplay(None)
screen = x.XDefaultScreen(dpy)
root = x.XRootWindow(dpy, screen)
width, height = x.XDisplayWidth(dpy, screen), x.XDisplayHeight(dpy, screen)
pixmap = x.XCreatePixmap(dpy, root, width, height, x.XDefaultDepth(dpy, screen))
gc = x.XCreateGC(dpy, pixmap, 0, None)
top, bottom = (0x5b, 0x8d, 0xab), (0x1f, 0x3a, 0x4d)
for y in range(height):
    r, g, b = (round(t + (u - t) * y / (height - 1)) for t, u in zip(top, bottom))
    x.XSetForeground(dpy, gc, r << 16 | g << 8 | b)
    x.XFillRectangle(dpy, pixmap, gc, 0, y, width, 1)
x.XSetWindowBackgroundPixmap(dpy, root, pixmap)
x.XClearWindow(dpy, root)
value = ul(pixmap)
XA_PIXMAP, PropModeReplace, RetainPermanent = 20, 0, 1
x.XChangeProperty(dpy, root, x.XInternAtom(dpy, b"_XROOTPMAP_ID", 0), XA_PIXMAP, 32,
                  PropModeReplace, ctypes.byref(value), 1)
x.XSetCloseDownMode(dpy, RetainPermanent)
x.XCloseDisplay(dpy)
PY

xcompmgr >/dev/null 2>&1 &
pids+=($!)
# It names the window that holds the compositing manager's selection after itself.
wait_for 20 "xcompmgr" xdotool search --name '^xcompmgr$'

PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=bench python3 - "$program" "$home" "$run" "$trash_tool" "$out" <<'PY'
import os, subprocess, sys, time
from program_figures import Figures, window_geometry

program, home, run, trash_tool, out = sys.argv[1:]
fig = Figures("screenshots", program, home, run)

def sh(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout

def windows(*search):
    """The viewable windows `xdotool search` finds, none when it finds none."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", *search], capture_output=True, text=True)
    return found.stdout.split()

def wait(what, test, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = test()
        if found:
            return found
        time.sleep(0.05)
    fig.fail(f"{what} did not come up")

screen_w, screen_h = (int(n) for n in sh("xdotool", "getdisplaygeometry").split())

def shoot(name, x, y, width, height):
    """The screen from (x, y), width x height of it, kept inside the screen, as OUT/name."""
    x, y = max(0, x), max(0, y)
    width, height = min(width, screen_w - x), min(height, screen_h - y)
    path = os.path.join(out, name)
    sh("import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "+repage",
       "-strip", "-define", "png:compression-level=9", path)
    print(f"screenshots: {path} ({width}x{height})")

def framed(wid):
    """The window with openbox's frame around it: (x, y, width, height) on the screen."""
    info = dict(l.strip().split(":", 1) for l in sh("xwininfo", "-id", wid).splitlines() if ":" in l)
    x, y = int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])
    w, h = int(info["Width"]), int(info["Height"])
    extents = sh("xprop", "-id", wid, "_NET_FRAME_EXTENTS").split("=")[-1]
    left, right, top, bottom = (int(n) for n in extents.split(","))
    return x - left, y - top, w + left + right, h + top + bottom

# A Trash with a dozen things in it, put there as a user would.
os.makedirs(home + "Documents", exist_ok=True)
names = [f"{home}Documents/draft {n}.txt" for n in range(1, 13)]
for name in names:
    with open(name, "w") as f:
        f.write("old notes\n")
subprocess.run([trash_tool, "put", *names], env=fig.env, check=True)

# Shortcuts for the menu to show; the can large, full and counted, every option of it on.
can_size = 160  # DeskTrashIconSize 2
fig.write_prefs(
    ShortKey1="⌃⌥E", ShortKey2="⌃⌥O", ShortKey3="⌃⌥T", RefreshInterval=60, AutoEmptyTrash=0,
    ShowTrashOnDesk=1, DeskTrashIconSize=2, DeskTrashIconStyle=1, ConfirmEmpty=1, RightMenu=1,
    StickyTrashWin=1, CountColor=1, WindowX=180, WindowY=380, WinScrn=0, CustomSound=0,
    SfxAppName="", Login=0)
prog = fig.start()
pid = str(prog.p.pid)
prog.wait_for(lambda l: l == f'kelvary: can counts "{len(names)}"', 30)

def is_can(g):
    return g[2:] == (can_size, can_size)

def program_window(test, among=None):
    """The geometry of the program's first viewable window that passes test, or None."""
    for wid in windows("--pid", pid):
        g = window_geometry(wid)
        if g and (among is None or wid in among) and test(g):
            return g
    return None

# The can, with desktop around it.
cx, cy, cw, ch = wait("the can", lambda: program_window(is_can))
time.sleep(1)
shoot("can.png", cx - 80, cy - 50, cw + 160, ch + 100)

# The menu: a click at the foot of the tray icon opens it just below; the picture is the corner
# of the screen from the menu's left to the tray.
ix, iy, iw, ih = wait("the tray icon", lambda: program_window(lambda g: 8 <= g[2] <= 64 and 8 <= g[3] <= 64))

def is_menu(g):
    return g[3] > 100 and not is_can(g)

def open_menu():
    before = set(windows("--pid", pid))
    sh("xdotool", "mousemove", str(ix + iw // 2), str(iy + ih - 1), "click", "1")
    return wait("the menu", lambda: program_window(is_menu, set(windows("--pid", pid)) - before))

mx, my, mw, mh = open_menu()
time.sleep(1)
left = min(mx, ix) - 60
shoot("menu.png", left, 0, screen_w - left, my + mh + 40)

# The preferences: Escape closes the menu; opened again, the keys from its top lead to
# Preferences...: Empty Trash, Inspect Trash, Show Desktop Trash, Auto-empty, Preferences.
sh("xdotool", "key", "Escape")
wait("the menu to close", lambda: program_window(is_menu) is None)
open_menu()
time.sleep(0.5)
sh("xdotool", "mousemove", "0", "0")
for key in ("Down",) * 5 + ("Return",):
    sh("xdotool", "key", key)
    time.sleep(0.1)
window = wait("the preferences window",
              lambda: next(iter(windows("--all", "--pid", pid, "--name", "^Preferences$")), None))
time.sleep(1)
fx, fy, fw, fh = framed(window)
shoot("preferences.png", fx - 40, fy - 40, fw + 80, fh + 80)
prog.stop()
PY
