"""The records the flat exports fill, declared by a foreign side with ctypes:
their sizes and offsets, and the library filling them field by field.

records_host.py <library>; prints OK or the first failed check.
"""
import ctypes
import os
import sys

from flat_host_common import check

lib = ctypes.CDLL(sys.argv[1])
H = ctypes.c_void_p


def wide(field):
    return bytes(field).decode("utf-16-le").split("\0")[0]


class Version(ctypes.Structure):
    _fields_ = [("major", ctypes.c_int32), ("minor", ctypes.c_int32), ("build", ctypes.c_int32),
                ("assembly_date", ctypes.c_char * 16)]


class Language(ctypes.Structure):
    _pack_ = 2
    _fields_ = [("short_code", ctypes.c_uint8 * 6), ("full_code", ctypes.c_uint8 * 12),
                ("display_name", ctypes.c_uint8 * 128), ("windows_id", ctypes.c_int32),
                ("osx_id", ctypes.c_uint8 * 64)]


class ProgressState(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("caption", ctypes.c_void_p), ("phase_text", ctypes.c_void_p), ("phase_count", ctypes.c_int32),
                ("minimum", ctypes.c_double), ("maximum", ctypes.c_double), ("value", ctypes.c_double)]


class Point(ctypes.Structure):
    _fields_ = [("x", ctypes.c_double), ("y", ctypes.c_double), ("z", ctypes.c_double)]


class Sync(ctypes.Structure):
    _fields_ = [("target", ctypes.c_char * 40), ("parent", ctypes.c_char * 40),
                ("position_origin", ctypes.c_double), ("heading_offset", ctypes.c_double),
                ("inclination_offset", ctypes.c_double), ("position_offset", Point),
                ("sync_position", ctypes.c_int32), ("sync_heading", ctypes.c_bool),
                ("sync_inclination", ctypes.c_bool), ("sync_floor", ctypes.c_bool),
                ("sync_parent_mirror", ctypes.c_bool), ("flipped_mirror", ctypes.c_bool),
                ("position_reference", ctypes.c_int32), ("sync_existence", ctypes.c_bool),
                ("sync_length", ctypes.c_bool), ("sync_height", ctypes.c_bool),
                ("position_origin_z", ctypes.c_double), ("preserve_type", ctypes.c_bool),
                ("preserved_type", ctypes.c_char * 80), ("enabled", ctypes.c_bool),
                ("sync_length_param", ctypes.c_char * 80), ("sync_height_param", ctypes.c_char * 80),
                ("sync_top_texture", ctypes.c_bool)]


class Parameter(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char * 40), ("type", ctypes.c_int32), ("reserved1", ctypes.c_int32),
                ("value", ctypes.c_uint8 * 12), ("reserved2", ctypes.c_int32)]


check(ctypes.sizeof(Version) == 28, "version record %d" % ctypes.sizeof(Version))
check(ctypes.sizeof(Language) == 214, "language record %d" % ctypes.sizeof(Language))
check([getattr(Language, f).offset for f in ("short_code", "full_code", "display_name", "windows_id", "osx_id")]
      == [0, 6, 18, 146, 150], "language offsets")
check(ctypes.sizeof(ProgressState) == 44, "progress state %d" % ctypes.sizeof(ProgressState))
check([getattr(ProgressState, f).offset for f in ("phase_text", "phase_count", "minimum", "maximum", "value")]
      == [8, 16, 20, 28, 36], "progress state offsets")
check(ctypes.sizeof(Sync) == 408, "sync record %d" % ctypes.sizeof(Sync))
check(ctypes.sizeof(Parameter) == 64 and Parameter.value.offset == 48, "parameter record")

# The library fills the language record where the foreign side reads it.
lib.LocalizationManager_GetLanguagesCount.restype = ctypes.c_int64
lib.LocalizationManager_GetLanguage.restype = ctypes.c_bool
lib.LocalizationManager_GetLanguage.argtypes = [ctypes.POINTER(Language), ctypes.c_int]
lib.LocalizationManager_GetLangFromWindows.argtypes = [ctypes.POINTER(Language), ctypes.c_int]
count = lib.LocalizationManager_GetLanguagesCount()
check(count > 0, "languages listed")
complete = 0
for i in range(count):
    rec = Language()
    check(lib.LocalizationManager_GetLanguage(ctypes.byref(rec), i), "language %d" % i)
    short, full = wide(rec.short_code), wide(rec.full_code)
    check(full.startswith(short), "codes %r %r" % (short, full))
    if not (short and wide(rec.display_name) and rec.windows_id):
        continue
    complete += 1
    again = Language()
    lib.LocalizationManager_GetLangFromWindows(ctypes.byref(again), rec.windows_id)
    check(bytes(again) == bytes(rec), "the Windows id %d at offset 146 finds %r" % (rec.windows_id, full))
check(complete > 0, "a language with all its texts")

# The synchronisation record of a section, field by field.
for name, res, args in [("KorvelUserData_Create", H, []), ("KorvelUserData_Delete", None, [H]),
                        ("KorvelUserData_ReadFromMemory", ctypes.c_int, [H, ctypes.c_char_p]),
                        ("KorvelUserData_GetElementSynchronization", None, [H, ctypes.POINTER(Sync), ctypes.c_char_p]),
                        ("KorvelUserData_HasElementSynchronization", ctypes.c_bool, [H])]:
    f = getattr(lib, name)
    f.restype = res
    f.argtypes = args
data = lib.KorvelUserData_Create()
xml = (b'<KorvelUserData version="1.0"><CustomProperties><ElementSynchronisation>'
       b'<Target>t-1</Target><Parent>p-\xc3\xa9</Parent><SyncPosition>plane</SyncPosition>'
       b'<PositionReference>50</PositionReference><PositionOffset x="1" y="2" z="3"/>'
       b'<PositionOriginZ>4.5</PositionOriginZ><SyncHeight>1</SyncHeight><PreserveType>1</PreserveType>'
       b'<PreservedType>Wall type</PreservedType><SyncHeightParam>zzz</SyncHeightParam>'
       b'<SyncTopTexture>1</SyncTopTexture></ElementSynchronisation></CustomProperties></KorvelUserData>')
check(lib.KorvelUserData_ReadFromMemory(data, xml) == 0, "user data read")
check(lib.KorvelUserData_HasElementSynchronization(data), "has synchronisation")
sync = Sync()
lib.KorvelUserData_GetElementSynchronization(data, ctypes.byref(sync), b"t-1")
check(sync.target == b"t-1" and sync.parent == "p-\u00e9".encode(), "ids %r %r" % (sync.target, sync.parent))
check(sync.sync_position == 2 and sync.position_reference == 50, "integers")
check((sync.position_offset.x, sync.position_offset.y, sync.position_offset.z) == (1, 2, 3), "offset")
check(sync.position_origin_z == 4.5 and sync.sync_height and not sync.sync_length, "origin z and flags")
check(sync.preserve_type and sync.preserved_type == b"Wall type" and sync.enabled, "preserved type")
check(sync.sync_height_param == b"zzz" and sync.sync_top_texture, "the last fields")
lib.KorvelUserData_Delete(data)
print("OK")
sys.stdout.flush()
os._exit(0)
