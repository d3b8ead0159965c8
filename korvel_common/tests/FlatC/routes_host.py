"""A foreign host integration in python: an add-on whose status, attribute,
element, custom-data and project-settings work are python callbacks, asked
by curl with the token the browser double received.

routes_host.py <library> <first port> <work folder>; prints OK or the first
failed check.
"""
import ctypes
import json
import os
import sys
import threading

from flat_host_common import B, H, I, Version, browser_token, check, load, make_curl, module_folder, u16

work = sys.argv[3]
library, modules, record_file, config_file = module_folder(work, sys.argv[1])
lib, sig = load(library)
P = ctypes.POINTER(ctypes.c_void_p)


class WallPlacement(ctypes.Structure):
    _fields_ = [("placement", H)] + [(n, ctypes.c_double) for n in (
        "beg_x", "beg_y", "end_x", "end_y", "height", "offset_from_outside", "offset", "bottom_offset",
        "top_offset", "slant_alpha", "slant_beta", "thickness", "thicknes_end")] + [("mirrored", ctypes.c_bool)]


class Block(ctypes.Structure):
    _fields_ = [("list", H), ("remove", H), ("read", H), ("write", H), ("features", H)]



sig("SysAllocStringLen", H, ctypes.c_char_p, ctypes.c_uint32)
sig("SysFreeString", None, H)
sig("SysStringLen", ctypes.c_uint32, H)
sig("RegisterExceptionHandler", None, H)
sig("InitProjectSettings", H, H, H, H)
sig("AddonBase_RegisterStatusHandler", None, H, *([H] * 6))
sig("AddonBase_RegisterAttributeHandler", None, H, *([H] * 6))
sig("AddonBase_RegisterElementHandler", None, H, *([H] * 16))
sig("AddonBase_RegisterCustomDataHandler", None, H, H, H)
sig("AddonBase_SelectionChanged", None, H)
sig("StringVector_Append", None, H, H)
sig("StringVector_GetSize", ctypes.c_int64, H)
sig("WallInfo_GetPlacement", None, H, ctypes.POINTER(WallPlacement))
sig("WallInfo_SetPlacement", None, H, ctypes.POINTER(WallPlacement))
sig("CompleteHTTPRequest", None, I, I, ctypes.c_char_p, I, ctypes.c_char_p, ctypes.c_char_p)
sig("CompleteCallback_String", None, I, I, H)
sig("CompleteCallback_Int", None, I, I)
sig("ElementHandler_DefaultRequestHandle", None, H, H)
sig("HTTPRequest_GetURI", H, H)


def text(p):
    if not p:
        return None
    n = 0
    while ctypes.c_uint16.from_address(p + 2 * n).value:
        n += 1
    return ctypes.string_at(p, 2 * n).decode("utf-16-le")


def bstr(p):
    """The automation string's text, then frees it."""
    if not p:
        return None
    t = ctypes.string_at(p, 2 * lib.SysStringLen(p)).decode("utf-16-le")
    lib.SysFreeString(p)
    return t


def put_slot(slot, value):
    """Replaces the text in a JSON slot the way a foreign side must."""
    old = ctypes.cast(slot, P)[0]
    lib.SysFreeString(old)
    data = value.encode("utf-16-le")
    ctypes.cast(slot, P)[0] = lib.SysAllocStringLen(data, len(data) // 2)


def slot_text(slot):
    p = ctypes.cast(slot, P)[0]
    return ctypes.string_at(p, 2 * lib.SysStringLen(p)).decode("utf-16-le") if p else None


def later(work_fn):
    threading.Thread(target=work_fn).start()


calls = []
reports = []
declined = []
state = {"hook": None, "settings": '{"a":"1","b":"x"}'}

REPORT = ctypes.CFUNCTYPE(None, ctypes.c_char_p, I, H)
LOAD = ctypes.CFUNCTYPE(None, I)
SAVE = ctypes.CFUNCTYPE(None, H, I)
OFFSET = ctypes.CFUNCTYPE(B, H)


def on_load(cid):
    calls.append("load")
    later(lambda: lib.CompleteCallback_String(cid, 0, ctypes.cast(u16(state["settings"]), H)))


def on_save(js, cid):
    calls.append(("save", json.loads(text(js))))
    later(lambda: lib.CompleteCallback_Int(cid, 0))


cb_keep = [REPORT(lambda m, z, d: reports.append(m)), LOAD(on_load), SAVE(on_save), OFFSET(lambda r: False)]
lib.Config_Initialize(ctypes.cast(u16(config_file), H))
lib.RegisterExceptionHandler(ctypes.cast(cb_keep[0], H))
check(lib.InitProjectSettings(*[ctypes.cast(c, H) for c in cb_keep[1:]]), "the settings factory")

addon = lib.AddonBase_Create(False, False, 3600, Version(1, 2, 3, b"19.12.2026"), *([None] * 11))
check(addon, "add-on made")

# Status: selection and add-on info from python; pens write a slot that is no JSON.
GETSEL = ctypes.CFUNCTYPE(B, H, B)
GETJSON = ctypes.CFUNCTYPE(B, H)


def get_selection(slot, force):
    calls.append(("selection", slot_text(slot)))
    put_slot(slot, '{"elements":["w\u00e9"]}')
    return True


def addon_info(slot):
    info = json.loads(slot_text(slot))
    info["FROM"] = "python"
    put_slot(slot, json.dumps(info))
    return True


status = [GETSEL(get_selection), None, GETJSON(lambda s: (put_slot(s, "not json"), True)[1]),
          GETJSON(addon_info), None, None]
lib.AddonBase_RegisterStatusHandler(addon, *[ctypes.cast(c, H) if c else None for c in status])

# Attributes: mask 0x11 serves pens and composites (types 1 and 5).
LIST = ctypes.CFUNCTYPE(I, I, I, H)
SUPPORTED = ctypes.CFUNCTYPE(ctypes.c_uint32)


def list_attributes(kind, flags, slot):
    check(slot_text(slot) == "", "an attribute slot starts empty")
    put_slot(slot, json.dumps([{"id": "%d-1" % kind}]))
    return 0


attrs = [None, None, LIST(list_attributes), SUPPORTED(lambda: 0x11), None, None]
lib.AddonBase_RegisterAttributeHandler(addon, *[ctypes.cast(c, H) if c else None for c in attrs])

# Elements: only walls, through the block; a hook that decides per request.
FILL = ctypes.CFUNCTYPE(None, ctypes.POINTER(Block))
IDS = ctypes.CFUNCTYPE(None, H)
READ = ctypes.CFUNCTYPE(None, I, H)
WRITE = ctypes.CFUNCTYPE(H, I, H)
FEATURES = ctypes.CFUNCTYPE(I, I)
HOOK = ctypes.CFUNCTYPE(B, H, H, I)
wall_ids = ["w\u00e9-1", "w-2"]


def wall_list(ids):
    for i in wall_ids:
        lib.StringVector_Append(ids, ctypes.cast(u16(i), H))


def wall_read(flags, record):
    p = WallPlacement()
    lib.WallInfo_GetPlacement(record, ctypes.byref(p))
    p.beg_x, p.end_x, p.height = 1.5, 4.0, 3.0
    lib.WallInfo_SetPlacement(record, ctypes.byref(p))


empty_id = u16("")
block_fns = [IDS(wall_list), IDS(lambda ids: None), READ(wall_read), WRITE(lambda f, r: ctypes.cast(empty_id, H)),
             FEATURES(lambda t: 1 | 2)]


def wall_interface(block):
    calls.append("wall interface")
    for name, fn in zip(("list", "remove", "read", "write", "features"), block_fns):
        setattr(block.contents, name, ctypes.cast(fn, H))


def hook(handler, request, cid):
    mode = state["hook"]
    calls.append(("hook", mode, bstr(lib.HTTPRequest_GetURI(request))))
    if mode == "answer":
        later(lambda: lib.CompleteHTTPRequest(cid, 200, b'{"from":"python"}', 17, b"application/json", None))
        return True
    if mode == "default":
        lib.ElementHandler_DefaultRequestHandle(handler, request)
        lib.CompleteCallback_Int(cid, 0)
        return True
    declined.append(cid)
    return False


element_cbs = [None] * 16
element_cbs[2] = FILL(wall_interface)
element_cbs[15] = HOOK(hook)
lib.AddonBase_RegisterElementHandler(addon, *[ctypes.cast(c, H) if c else None for c in element_cbs])

# Add-on data: python answers the module "mine" and declines the rest.
DATA = ctypes.CFUNCTYPE(B, I, H, H, ctypes.POINTER(ctypes.c_char), I)


def addon_data(cid, kind, module, body, length):
    calls.append(("addon data", text(kind), text(module), length))
    if text(module) != "mine":
        declined.append(cid)
        return False
    later(lambda: lib.CompleteHTTPRequest(cid, 200, b"from python", 11, b"text/plain", None))
    return True


custom = DATA(addon_data)
lib.AddonBase_RegisterCustomDataHandler(addon, None, ctypes.cast(custom, H))

lib.AddonBase_InitAddon(addon, None, b"archicad", None, None, False)
lib.AddonBase_InitServer(addon, int(sys.argv[2]), 50)
port = lib.HTTPServer_GetPort(addon)
check(port > 0, "server port %d" % port)
check(calls.count("wall interface") == 1, "the wall block filled once: %r" % calls)

# The browser double receives the token.
token = browser_token(lib, addon, record_file, check)
_curl = make_curl(port, token)


def curl(path, *extra):
    status, body = _curl(path, *extra)
    return status, body.decode()


# Element routes: the hook declines, so the standard handling asks the block.
state["hook"] = "decline"
status_code, body = curl("element/wall?array=1&placement=1")
check(status_code == 200, "walls by callbacks: %d %s" % (status_code, body))
walls = json.loads(body)["elements"]
check([w["header"]["id"] for w in walls] == wall_ids, "the listed ids: %s" % body)
check(walls[0]["placement"]["ref_line"]["end"]["x"] == 4.0 and walls[0]["placement"]["height"] == 3.0, "the read entry: %s" % body)
check(calls[-1][0] == "hook" and "element/wall" in calls[-1][2], "the hook was asked: %r" % (calls[-1],))
status_code, body = curl("element/slab?array=1")
check(status_code == 400, "slabs are not served: %d %s" % (status_code, body))

state["hook"] = "answer"
status_code, body = curl("element/wall?array=1")
check((status_code, body) == (200, '{"from":"python"}'), "the hook answered itself: %d %s" % (status_code, body))
state["hook"] = "default"
status_code, body = curl("element/wall?array=1")
check(status_code == 200 and len(json.loads(body)["elements"]) == 2, "the standard handling from the hook: %s" % body)

# Status: routes made from the callbacks.
status_code, body = curl("selection")
check(status_code == 200 and json.loads(body) == {"elements": ["w\u00e9"]}, "selection: %d %s" % (status_code, body))
status_code, body = curl("pens")
check(status_code == 200 and body.strip() == "null", "pens not JSON, section removed: %d %r" % (status_code, body))
status_code, body = curl("addon")
addon_section = json.loads(body)
check(addon_section.get("FROM") == "python" and addon_section.get("NAME") == "Korvel Tools",
      "add-on info after the base: %s" % body)

# Attributes of mask 0x11.
status_code, body = curl("attribute/pen")
check(status_code == 200 and json.loads(body) == [{"id": "1-1"}], "pens served: %d %s" % (status_code, body))
status_code, body = curl("attribute/sandwich")
check(status_code == 200 and json.loads(body) == [{"id": "5-1"}], "composites served: %d %s" % (status_code, body))
status_code, body = curl("attribute/layer")
check(status_code == 400, "layers not served: %d %s" % (status_code, body))

# Add-on data: the callback answers, or declines to the standard handling.
status_code, body = curl("addon_data?type=file&module=mine")
check((status_code, body) == (200, "from python"), "add-on data by python: %d %r" % (status_code, body))
status_code, body = curl("addon_data?type=other&module=theirs")
check(status_code == 400 and calls[-1] == ("addon data", "other", "theirs", 0),
      "declined: the standard answer: %d %r %r" % (status_code, body, calls[-1]))

# Project settings: one load per handle; a change saves once with every setting.
before = calls.count("load")
status_code, body = curl("properties")
check(status_code == 200 and json.loads(body) == {"a": "1", "b": "x"}, "settings loaded: %d %s" % (status_code, body))
check(calls.count("load") == before + 1, "one load: %r" % calls)
check(not [c for c in calls if c[0] == "save"], "reading saves nothing")
status_code, body = curl("properties", "--data-binary", '{"a":"2"}')
check(status_code == 200, "settings posted: %d %s" % (status_code, body))
saves = [c for c in calls if c[0] == "save"]
check(saves == [("save", {"a": "2", "b": "x"})], "one save with all settings: %r" % saves)

# Ids of declined requests are gone: completing them changes nothing.
check(len(declined) >= 3, "declined ids: %r" % declined)
for cid in declined:
    lib.CompleteHTTPRequest(cid, 500, b"late", 4, b"text/plain", None)
status_code, body = curl("selection")
check(status_code == 200, "still serving after late completions: %d" % status_code)

check(not reports, "no exception reported: %r" % reports)
lib.AddonBase_Delete(addon)
print("OK")
sys.stdout.flush()
os._exit(0)
