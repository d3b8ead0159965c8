"""The foreign side's allocation hooks see every object the flat exports
make for it freed again.

hooks_host.py <library> <first port>; prints OK or the first failed check.
"""
import ctypes
import os
import subprocess
import sys
import threading

from flat_host_common import check, u16

lib = ctypes.CDLL(sys.argv[1])
libc = ctypes.CDLL(None)
libc.malloc.restype = ctypes.c_void_p
libc.malloc.argtypes = [ctypes.c_size_t]
libc.free.argtypes = [ctypes.c_void_p]
H = ctypes.c_void_p
I = ctypes.c_int

live = {}
lock = threading.Lock()
counts = {"alloc": 0, "free": 0}

ALLOC = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_uint64)
FREE = ctypes.CFUNCTYPE(None, ctypes.c_void_p)


def allocate(size):
    block = libc.malloc(size)
    with lock:
        live[block] = size
        counts["alloc"] += 1
    return block


def release(block):
    if not block:
        return
    with lock:
        live.pop(block, None)
        counts["free"] += 1
    libc.free(block)


hooks = [ALLOC(allocate), FREE(release)]
# The hook installer has C++ linkage; its arguments are two plain function pointers.
set_allocator = getattr(lib, "_Z12SetAllocatorPFPvmEPFvS_E")
set_allocator.restype = None
set_allocator.argtypes = [H, H]
set_allocator(ctypes.cast(hooks[0], H), ctypes.cast(hooks[1], H))


def sig(name, res, *args):
    f = getattr(lib, name)
    f.restype = res
    f.argtypes = list(args)
    return f


class Version(ctypes.Structure):
    _fields_ = [("major", ctypes.c_int32), ("minor", ctypes.c_int32), ("build", ctypes.c_int32),
                ("assembly_date", ctypes.c_char * 16)]


for name, res, args in [
    ("KorvelUserData_Create", H, []), ("KorvelUserData_Delete", None, [H]),
    ("KorvelUserData_ReadFromMemory", I, [H, ctypes.c_char_p]),
    ("KorvelUserData_GetProperties", H, [H]), ("KorvelXMLProperties_Delete", None, [H]),
    ("KorvelUserData_GetPropertySets", H, [H]), ("KorvelXMLPropertySets_Delete", None, [H]),
    ("KorvelUserData_GetIfcProperties", H, [H]), ("IFCUserData_Delete", None, [H]),
    ("IFCUserData_Create", H, []), ("IFCUserData_GetPropertySetByName", H, [H, H]),
    ("IFCUserDataPropertySet_Delete", None, [H]), ("IFCUserDataPropertySet_GetPropertyByName", H, [H, H]),
    ("IFCUserDataProperty_Delete", None, [H]), ("IFCUserDataProperty_GetValueType", H, [H, I]),
    ("IFCUserDataValueType_Delete", None, [H]),
    ("Config_Create", H, []), ("Config_Delete", None, [H]),
    ("HTTPServer_Create", H, [ctypes.c_char_p]), ("HTTPServer_Delete", None, [H]),
    ("HTTPServer_StartServer", None, [H, I, I]), ("HTTPServer_GetPort", I, [H]),
    ("HTTPServer_RegisterRequestHandler", None, [H, H, H]),
    ("CompleteHTTPRequest", None, [I, I, ctypes.c_char_p, I, ctypes.c_char_p, ctypes.c_char_p]),
    ("CompleteHTTPRequestDelayed", H, [I, I, ctypes.c_char_p]),
    ("OutputStream_Write", None, [H, ctypes.c_char_p, I, I]), ("OutputStream_Close", None, [H]),
    ("AddonBase_Create", H, [ctypes.c_bool, ctypes.c_bool, I, Version] + [H] * 11),
    ("AddonBase_Delete", None, [H]),
    ("SysFreeString", None, [H]), ("KorvelUserData_ToJson", H, [H]),
]:
    sig(name, res, *args)

before = set(live)
made = counts["alloc"]

# User data and its views.
data = lib.KorvelUserData_Create()
check(data and data in live, "the user data lives in the hooked heap")
lib.KorvelUserData_ReadFromMemory(data, b'<KorvelUserData version="1.0"><Properties/></KorvelUserData>')
views = [lib.KorvelUserData_GetProperties(data), lib.KorvelUserData_GetPropertySets(data)]
check(all(v in live for v in views), "the views live in the hooked heap")
ifc = lib.KorvelUserData_GetIfcProperties(data)
lib.SysFreeString(lib.KorvelUserData_ToJson(data))
lib.IFCUserData_Delete(ifc)
lib.KorvelXMLProperties_Delete(views[0])
lib.KorvelXMLPropertySets_Delete(views[1])
lib.KorvelUserData_Delete(data)

# IFC views over data of their own.
own = lib.IFCUserData_Create()
pset = lib.IFCUserData_GetPropertySetByName(own, ctypes.cast(u16("Pset_Test"), H))
prop = lib.IFCUserDataPropertySet_GetPropertyByName(pset, ctypes.cast(u16("Width"), H))
for handle, delete in [(prop, lib.IFCUserDataProperty_Delete), (pset, lib.IFCUserDataPropertySet_Delete),
                       (own, lib.IFCUserData_Delete)]:
    check(handle in live, "an IFC view in the hooked heap")
    delete(handle)

config = lib.Config_Create()
lib.Config_Delete(config)

# A server of the foreign side, a pending request and a delayed answer.
server = lib.HTTPServer_Create(b"hooks")
check(server in live, "the server lives in the hooked heap")
REQUEST = ctypes.CFUNCTYPE(None, H, I)


def on_request(request, cid):
    def answer():
        stream = lib.CompleteHTTPRequestDelayed(cid, 200, None)
        lib.OutputStream_Write(stream, b"chunk", 0, 5)
        lib.OutputStream_Close(stream)
    threading.Thread(target=answer).start()


callback = REQUEST(on_request)
lib.HTTPServer_RegisterRequestHandler(server, ctypes.cast(callback, H), ctypes.cast(u16("hooks"), H))
lib.HTTPServer_StartServer(server, int(sys.argv[2]), 50)
port = -1
for _ in range(200):
    port = lib.HTTPServer_GetPort(server)
    if port > 0:
        break
env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
r = subprocess.run(["curl", "-s", "--max-time", "20", "http://127.0.0.1:%d/hooks" % port], capture_output=True, env=env)
check(r.stdout == b"chunk", "the delayed answer: %r" % r.stdout)
lib.HTTPServer_Delete(server)

addon = lib.AddonBase_Create(False, False, 3600, Version(1, 0, 0, b""), *([None] * 11))
check(addon in live, "the add-on lives in the hooked heap")
lib.AddonBase_Delete(addon)

check(counts["alloc"] > made, "the hooks were used")
left = set(live) - before
check(not left, "%d blocks made through the exports were not freed" % len(left))
print("OK")
sys.stdout.flush()
os._exit(0)
