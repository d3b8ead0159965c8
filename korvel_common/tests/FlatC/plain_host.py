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
import sys
import time

from flat_host_common import H, Version, browser_token, check, load, make_curl, module_folder, u16

work = sys.argv[3]
library, modules, record_file, config_file = module_folder(work, sys.argv[1])
lib, sig = load(library)

# With an update waiting, the library finds the updater and the update
# folder beside itself too.
os.makedirs(os.path.join(modules, "update"), exist_ok=True)
marker = os.path.join(work, "updater-ran")
updater = os.path.join(modules, "Vanteos_Updater")
with open(updater, "w") as f:
    f.write("#!/bin/sh\necho \"$@\" >> '%s'\n" % marker)
os.chmod(updater, 0o755)
with open(os.path.join(modules, "update", "setup.exe"), "w") as f:
    f.write("installer")

sig("AddonBase_CloseCefWindow", None, H)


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
