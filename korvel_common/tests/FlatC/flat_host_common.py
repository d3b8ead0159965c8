"""What the python hosts of the flat C interface share: the browser double's
token and curl against the add-on's server."""
import ctypes
import json
import os
import subprocess
import sys
import time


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
