"""What the python hosts of the flat C interface share: the folder the
library runs from, its loading with the signatures both hosts call, the
browser double's token and curl against the add-on's server."""
import ctypes
import json
import os
import shutil
import subprocess
import sys
import time

H = ctypes.c_void_p
B = ctypes.c_bool
I = ctypes.c_int


class Version(ctypes.Structure):
    _fields_ = [("major", ctypes.c_int32), ("minor", ctypes.c_int32), ("build", ctypes.c_int32),
                ("assembly_date", ctypes.c_char * 16)]


def module_folder(work, built_library):
    """The library looks for the browser host program beside itself: a
    second name of the library in a folder of its own, with the double
    there. Returns (library, modules folder, double's record file, config
    file)."""
    here = os.path.dirname(os.path.abspath(__file__))
    modules = os.path.join(work, "modules")
    os.makedirs(modules, exist_ok=True)
    library = os.path.join(modules, "libKorvel_Common.so")
    try:
        os.link(built_library, library)
    except OSError:
        shutil.copy(built_library, library)
    browser = os.path.join(modules, "Korvel Tools.exe")
    shutil.copy(os.path.join(here, "..", "Addon", "peers", "korvel_tools_double.py"), browser)
    os.chmod(browser, 0o755)
    record_file = os.path.join(work, "double.jsonl")
    os.environ["KV_DOUBLE_RECORD"] = record_file
    config_file = os.path.join(work, "config.ini")
    with open(config_file, "w") as f:
        f.write("[Vanteos]\r\n")
    return library, modules, record_file, config_file


def load(library):
    """The library with the signatures of the calls every host makes; sig()
    declares more."""
    lib = ctypes.CDLL(library)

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
    sig("HTTPServer_GetPort", I, H)
    return lib, sig


def check(cond, what):
    """Ends the whole process at a failed check, from any thread."""
    if not cond:
        print("FAILED:", what)
        sys.stdout.flush()
        os._exit(1)


def u16(s):
    """A NUL-terminated UTF-16 buffer of the text."""
    data = s.encode("utf-16-le") + b"\0\0"
    return ctypes.create_string_buffer(data, len(data))


def browser_token(lib, addon, record_file, check):
    """Starts the browser double through the add-on's command and reads the
    token it was handed from its record file."""
    check(lib.AddonBase_ExecuteAddonCommand(addon, 475612) == 0, "the browser started")
    token = None
    deadline = time.time() + 20
    while token is None and time.time() < deadline:
        try:
            with open(record_file) as f:
                for line in f:
                    event = json.loads(line)
                    if event.get("event") == "start":
                        token = event["line"].split("token=[")[1].split("]")[0]
        except FileNotFoundError:
            pass
        time.sleep(0.05)
    check(token, "the double's token")
    return token


def make_curl(port, token):
    """curl(path, *extra) -> (status, body bytes), with the token, outside the
    sanitizer preload."""
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}

    def curl(path, *extra):
        r = subprocess.run(["curl", "-s", "--max-time", "20", "-H", "X-Korvel-Access-Token: " + token,
                            "-w", "\n%{http_code}", *extra, "http://127.0.0.1:%d/%s" % (port, path)],
                           capture_output=True, env=env)
        body, _, status = r.stdout.rpartition(b"\n")
        return int(status or 0), body
    return curl
