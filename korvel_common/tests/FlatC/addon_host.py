"""An add-on made over python callbacks through AddonBase_Create.

addon_host.py <library> <first port>; prints OK or the first failed check.
"""
import ctypes
import os
import subprocess
import sys

lib = ctypes.CDLL(sys.argv[1])
H = ctypes.c_void_p


class Version(ctypes.Structure):
    _fields_ = [("major", ctypes.c_int32), ("minor", ctypes.c_int32), ("build", ctypes.c_int32),
                ("assembly_date", ctypes.c_char * 16)]


B = ctypes.c_bool
ADDON = ctypes.CFUNCTYPE(None, H)
CREDENTIALS = ctypes.CFUNCTYPE(None, H, B, H, ctypes.c_int, ctypes.c_int)
FOLDER = ctypes.CFUNCTYPE(None, H, ctypes.c_int, H)
CUSTOM = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_int, ctypes.c_int, H)
FINISHED = ctypes.CFUNCTYPE(B, H)
PROGRESS = ctypes.CFUNCTYPE(H, H)
APPROVAL = ctypes.CFUNCTYPE(ctypes.c_int, H, H)
ALERT = ctypes.CFUNCTYPE(B, H, H)
WARNING = ctypes.CFUNCTYPE(B, H)
PUMP = ctypes.CFUNCTYPE(B)
UNDO = ctypes.CFUNCTYPE(B, H)

for name, res, args in [
    ("AddonBase_Create", H, [B, B, ctypes.c_int, Version] + [H] * 11),
    ("AddonBase_Delete", None, [H]),
    ("AddonBase_InitAddon", None, [H, H, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, B]),
    ("AddonBase_InitServer", None, [H, ctypes.c_int, ctypes.c_int]),
    ("AddonBase_ShowApproval", B, [H, H, H]), ("AddonBase_ShowAlert", None, [H, H, H]),
    ("AddonBase_ShowWarning", None, [H, H]), ("AddonBase_PreprocessDirectory", B, [H, H]),
    ("AddonBase_SelectionChanged", None, [H]), ("AddonBase_ProjectSettingsChanged", None, [H]),
    ("AddonBase_RegisterElementHandler", None, [H] + [H] * 16),
]:
    f = getattr(lib, name)
    f.restype = res
    f.argtypes = args


def check(cond, what):
    if not cond:
        print("FAILED:", what)
        sys.exit(1)


def text(p):
    return ctypes.wstring_at(p) if False else ctypes.string_at(p, 2 * count16(p)).decode("utf-16-le")


def count16(p):
    n = 0
    while ctypes.c_uint16.from_address(p + 2 * n).value:
        n += 1
    return n


def u16(s):
    data = s.encode("utf-16-le") + b"\0\0"
    return ctypes.create_string_buffer(data, len(data))


calls = []
answers = {"approval": 2}
cbs = [
    ADDON(lambda a: calls.append("completed")),
    CREDENTIALS(lambda *a: None),
    FOLDER(lambda *a: None),
    CUSTOM(lambda i, v, d: 7),
    FINISHED(lambda a: True),
    PROGRESS(lambda w: None),
    APPROVAL(lambda m, c: (calls.append(("approval", text(m), text(c))), answers["approval"])[1]),
    ALERT(lambda m, c: (calls.append(("alert", text(m), text(c))), True)[1]),
    WARNING(lambda m: (calls.append(("warning", text(m))), True)[1]),
    PUMP(lambda: True),
    UNDO(lambda op: False),
]
version = Version(1, 2, 3, b"19.12.2026")
addon = lib.AddonBase_Create(False, False, 1, version, *[ctypes.cast(c, H) for c in cbs])
check(addon, "add-on made")

check(lib.AddonBase_ShowApproval(addon, ctypes.cast(u16("Caption"), H), ctypes.cast(u16("Sure? \u00e9"), H)) is False,
      "approval answered 2 is no")
check(calls[-1] == ("approval", "Sure? \u00e9", "Caption"), "message first, caption second: %r" % (calls[-1],))
answers["approval"] = 1
check(lib.AddonBase_ShowApproval(addon, ctypes.cast(u16("C"), H), ctypes.cast(u16("M"), H)) is True, "approval 1 is yes")
lib.AddonBase_ShowAlert(addon, ctypes.cast(u16("Cap"), H), ctypes.cast(u16("Msg"), H))
check(calls[-1] == ("alert", "Msg", "Cap"), "alert callback")
lib.AddonBase_ShowWarning(addon, ctypes.cast(u16("Careful"), H))
check(calls[-1] == ("warning", "Careful"), "warning callback")
check(lib.AddonBase_PreprocessDirectory(addon, None) is False, "null folder")
lib.AddonBase_RegisterElementHandler(addon, *([None] * 16))

lib.AddonBase_InitAddon(addon, None, b"archicad", None, None, False)
lib.AddonBase_InitServer(addon, int(sys.argv[2]), 50)
lib.AddonBase_SelectionChanged(addon)
lib.AddonBase_ProjectSettingsChanged(addon)

env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
lib.HTTPServer_GetPort.restype = ctypes.c_int
lib.HTTPServer_GetPort.argtypes = [H]
# The add-on is its own server: the server is its first base.
first = lib.HTTPServer_GetPort(addon)
check(first >= int(sys.argv[2]), "port %d" % first)
found = None
for port in [first]:
    r = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "5",
                        "http://127.0.0.1:%d/" % port], capture_output=True, env=env)
    if r.stdout not in (b"000", b""):
        found = r.stdout
        break
check(found == b"403", "the add-on's server refuses a request without its token: %r" % found)

lib.AddonBase_Delete(addon)
lib.AddonBase_Delete(None)
print("OK")
