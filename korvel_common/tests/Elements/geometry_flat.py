"""Drives the geometry's flat C functions through ctypes.

geometry_flat.py <library>; prints OK or the first failed check.
"""
import ctypes
import json
import sys

lib = ctypes.CDLL(sys.argv[1])


class Point(ctypes.Structure):
    _fields_ = [("x", ctypes.c_double), ("y", ctypes.c_double), ("z", ctypes.c_double)]


class Box(ctypes.Structure):
    _fields_ = [("minX", ctypes.c_double), ("minY", ctypes.c_double), ("minZ", ctypes.c_double),
                ("maxX", ctypes.c_double), ("maxY", ctypes.c_double), ("maxZ", ctypes.c_double),
                ("reserved", ctypes.c_int64)]


H = ctypes.c_void_p
for name, res, args in [
    ("Path3D_Create", H, []), ("Path3D_Delete", None, [H]), ("Path3D_Append", None, [H, ctypes.POINTER(Point)]),
    ("Path3D_GetPointCount", ctypes.c_int, [H]), ("Path3D_GetPoint", None, [H, ctypes.c_int, ctypes.POINTER(Point)]),
    ("Path3D_Reset", None, [H]), ("Path3D_GetAABB", None, [H, ctypes.c_int, ctypes.POINTER(Box)]),
    ("Poly3D_Create", H, []), ("Poly3D_Delete", None, [H]),
    ("Poly3D_GetNormal", None, [H, ctypes.POINTER(Point)]), ("Poly3D_SetNormal", None, [H, ctypes.POINTER(Point)]),
    ("Poly3D_GetOutline", H, [H]), ("Poly3D_SetOutline", None, [H, H]), ("Poly3D_AppendHole", None, [H, H]),
    ("Poly3D_GetHolesCount", ctypes.c_int, [H]), ("Poly3D_GetHole", H, [H, ctypes.c_int]),
    ("Poly3D_GetAABB", None, [H, ctypes.POINTER(Box)]),
    ("Shape3D_Create", H, []), ("Shape3D_Delete", None, [H]), ("Shape3D_AddFace", None, [H, H]),
    ("Shape3D_GetFacesCount", ctypes.c_int, [H]), ("Shape3D_GetFace", H, [H, ctypes.c_int]),
    ("Shape3D_ToJson", ctypes.c_void_p, [H]), ("SysFreeString", None, [ctypes.c_void_p]),
]:
    f = getattr(lib, name)
    f.restype = res
    f.argtypes = args


def bstr(p):
    length = ctypes.c_uint32.from_address(p - 4).value
    return ctypes.string_at(p, length).decode("utf-16-le")


def check(cond, what):
    if not cond:
        print("FAILED:", what)
        sys.exit(1)


path = lib.Path3D_Create()
box = Box()
lib.Path3D_GetAABB(path, 0, ctypes.byref(box))
check(box.minX == sys.float_info.max and box.maxX == -sys.float_info.max, "an empty path's box is unset")
for p in [(1, 2, 3), (-1, 5, 0)]:
    lib.Path3D_Append(path, ctypes.byref(Point(*p)))
lib.Path3D_GetAABB(path, 0, ctypes.byref(box))
check((box.minX, box.maxY, box.reserved) == (-1, 5, 0), "box of two points")
lib.Path3D_Append(path, ctypes.byref(Point(10, 10, 10)))
lib.Path3D_GetAABB(path, 0, ctypes.byref(box))
check(box.maxX == 1, "unforced box stays cached")
lib.Path3D_GetAABB(path, 1, ctypes.byref(box))
check(box.maxX == 10, "forced box sees the new point")
check(lib.Path3D_GetPointCount(path) == 3, "three points")
out = Point(7, 7, 7)
lib.Path3D_GetPoint(path, 1, ctypes.byref(out))
check((out.x, out.y, out.z) == (-1, 5, 0), "point 1")
out = Point(7, 7, 7)
for bad in (3, -1, 1 << 30):
    lib.Path3D_GetPoint(path, bad, ctypes.byref(out))
    check((out.x, out.y, out.z) == (7, 7, 7), "a point outside the list leaves the output")

face = lib.Poly3D_Create()
n = Point()
lib.Poly3D_GetNormal(face, ctypes.byref(n))
check((n.x, n.y, n.z) == (0, 0, 0), "new normal")
lib.Poly3D_SetNormal(face, ctypes.byref(Point(0, 0, 1)))
lib.Poly3D_SetOutline(face, path)
lib.Poly3D_AppendHole(face, path)
check(lib.Poly3D_GetHolesCount(face) == 1, "one hole")
check(lib.Poly3D_GetHole(face, 1) is None and lib.Poly3D_GetHole(face, -1) is None, "hole index checked")
outline = lib.Poly3D_GetOutline(face)
check(lib.Path3D_GetPointCount(outline) == 3, "outline copied")
lib.Path3D_Reset(path)
check(lib.Path3D_GetPointCount(path) == 0 and lib.Path3D_GetPointCount(outline) == 3, "outline is a copy")
lib.Path3D_GetAABB(path, 0, ctypes.byref(box))
check(box.minX == sys.float_info.max, "reset unsets the box")
lib.Poly3D_GetAABB(face, ctypes.byref(box))
check((box.minX, box.maxX, box.maxZ) == (-1, 10, 10), "face box")

shape = lib.Shape3D_Create()
empty = lib.Shape3D_ToJson(shape)
check(bstr(empty) == '{"flags":0,"is_curved":false,"is_opened":false}\n', "new shape JSON")
lib.SysFreeString(empty)
lib.Shape3D_AddFace(shape, face)
lib.Shape3D_AddFace(shape, face)
check(lib.Shape3D_GetFacesCount(shape) == 2, "two faces")
check(lib.Shape3D_GetFace(shape, 2) is None, "face index checked")
lib.Poly3D_SetNormal(lib.Shape3D_GetFace(shape, 1), ctypes.byref(Point(1, 0, 0)))
text = lib.Shape3D_ToJson(shape)
doc = json.loads(bstr(text))
lib.SysFreeString(text)
check(len(doc["faces"]) == 2, "faces written")
check(doc["faces"][0]["normal"] == {"x": 0, "y": 0, "z": 1}, "first face normal")
check(doc["faces"][1]["normal"] == {"x": 1, "y": 0, "z": 0}, "second face is its own copy")
check(doc["faces"][0]["outline"][2] == {"x": 10, "y": 10, "z": 10}, "outline points")
check(len(doc["faces"][0]["holes"]) == 1, "hole written")
check(list(doc["faces"][0].keys()) == sorted(doc["faces"][0].keys()), "members in key order")

lib.Shape3D_Delete(shape)
lib.Poly3D_Delete(face)
lib.Path3D_Delete(path)
lib.Path3D_Delete(None)
lib.Poly3D_Delete(None)
lib.Shape3D_Delete(None)
print("OK")
