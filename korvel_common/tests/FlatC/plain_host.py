"""A flat C host that gives the add-on nothing of its own: no brand, no
callbacks, no handler hooks. The core's own status and data routes answer
curl with the token the browser double received, and with an update
waiting, the browser's end starts the stand-in updater once; the add-on's
end starts no second one.

plain_host.py <library> <first port> <work folder>; prints OK or the first
failed check.
"""
import ctypes
import json
import os
import shutil
import subprocess
import sys
import time

from flat_host_common import browser_token, check, make_curl, u16

work = sys.argv[3]
here = os.path.dirname(os.path.abspath(__file__))

# The library finds the browser host program, the updater and the update
# folder beside itself: a second name of it in a folder of its own.
modules = os.path.join(work, "modules")
os.makedirs(os.path.join(modules, "update"), exist_ok=True)
library = os.path.join(modules, "libKorvel_Common.so")
try:
    os.link(sys.argv[1], library)
except OSError:
    shutil.copy(sys.argv[1], library)
browser = os.path.join(modules, "Korvel Tools.exe")
shutil.copy(os.path.join(here, "..", "Addon", "peers", "korvel_tools_double.py"), browser)
os.chmod(browser, 0o755)
record_file = os.path.join(work, "double.jsonl")
os.environ["KV_DOUBLE_RECORD"] = record_file
marker = os.path.join(work, "updater-ran")
updater = os.path.join(modules, "Vanteos_Updater")
with open(updater, "w") as f:
    f.write("#!/bin/sh\necho \"$@\" >> '%s'\n" % marker)
os.chmod(updater, 0o755)
with open(os.path.join(modules, "update", "setup.exe"), "w") as f:
    f.write("installer")
config_file = os.path.join(work, "config.ini")
with open(config_file, "w") as f:
    f.write("[Vanteos]\r\n")

lib = ctypes.CDLL(library)
H = ctypes.c_void_p
B = ctypes.c_bool
I = ctypes.c_int


class Version(ctypes.Structure):
    _fields_ = [("major", ctypes.c_int32), ("minor", ctypes.c_int32), ("build", ctypes.c_int32),
                ("assembly_date", ctypes.c_char * 16)]


def sig(name, res, *args):
    f = getattr(lib, name)
    f.restype = res
    f.argtypes = list(args)


sig("Config_Initialize", None, H)
sig("AddonBase_Create", H, B, B, I, Version, *([H] * 11))
sig("AddonBase_Delete", None, H)
sig("AddonBase_InitAddon", None, H, H, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, B)
sig("AddonBase_InitServer", None, H, I, I)
sig("AddonBase_ExecuteAddonCommand", I, H, I)
sig("AddonBase_CloseCefWindow", None, H)
sig("HTTPServer_GetPort", I, H)


def marker_lines():
    try:
        with open(marker) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


lib.Config_Initialize(ctypes.cast(u16(config_file), H))
addon = lib.AddonBase_Create(False, False, 3600, Version(2, 6, 5255, b"19.12.2026"), *([None] * 11))
check(addon, "add-on made")
lib.AddonBase_InitAddon(addon, None, b"archicad", None, None, False)
lib.AddonBase_InitServer(addon, int(sys.argv[2]), 50)
port = lib.HTTPServer_GetPort(addon)
check(port > 0, "server port %d" % port)

token = browser_token(lib, addon, record_file, check)
curl = make_curl(port, token)


status, body = curl("?format=json")
check(status == 200, "the listing: %d" % status)
routes = json.loads(body)["handlers"]
for route in ("info", "addon", "localization", "properties", "config", "event", "dialog",
              "project_data", "addon_data"):
    check(route in routes, "%s in the listing: %r" % (route, routes))
status, body = curl("addon")
check(status == 200 and json.loads(body)["NAME"] == "Korvel Tools", "the add-on section: %d %r" % (status, body))

sent = bytes(range(256)) * 8
with open(os.path.join(work, "sent.bin"), "wb") as f:
    f.write(sent)
status, _ = curl("addon_data?type=file&module=state.bin", "--data-binary", "@" + os.path.join(work, "sent.bin"))
check(status == 200, "add-on data stored: %d" % status)
status, body = curl("addon_data?type=file&module=state.bin")
check(status == 200 and body == sent, "add-on data read back: %d, %d bytes" % (status, len(body)))
stored = [os.path.join(d, n) for d, _, names in os.walk(os.environ["KORVEL_ROOT"]) for n in names if n == "state.bin"]
check(len(stored) == 1 and os.path.basename(os.path.dirname(stored[0])) == "Korvel Tools",
      "the add-on's folder is named after the add-on alone: %r" % stored)
status, _ = curl("project_data?type=file&module=x")
check(status == 400, "the core keeps no project data: %d" % status)

# The browser ends: it reports IPC_CEF_FINISHED, which hands the update over.
lib.AddonBase_CloseCefWindow(addon)
deadline = time.time() + 10
while not marker_lines() and time.time() < deadline:
    time.sleep(0.05)
check(marker_lines() == ["KorvelTools"], "the updater started with the host's name: %r" % marker_lines())

# The bridge's end at the add-on's end asks again: no second updater.
lib.AddonBase_Delete(addon)
time.sleep(1)
check(marker_lines() == ["KorvelTools"], "one updater only: %r" % marker_lines())
print("OK")
sys.stdout.flush()
os._exit(0)
