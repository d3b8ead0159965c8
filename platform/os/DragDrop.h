#pragma once

#include "os/Backend.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Object linking's drag and drop, as far as a drag source needs it: data
// objects and drop sources with their reference counts, movable global memory
// blocks, the format enumerator, and the modal drag loop.
//
// Back-ends: the terminal one prints what is offered and ends the drag as
// cancelled (nobody can drop in a terminal). The scripted one plays the drop
// target the queue names: "drop" lets go of the buttons over a target that
// asks for CF_HDROP on global memory (QueryGetData, EnumFormatEtc, GetData),
// reads the file list and frees the block; "escape" presses escape. An empty
// queue means escape, so nothing ever waits.
namespace kvos::ole {

using HRESULT = int32_t;

enum : HRESULT
{
    kS_OK = 0,
    kS_FALSE = 1,
    kE_NOTIMPL = static_cast<HRESULT>(0x80004001),
    kE_NOINTERFACE = static_cast<HRESULT>(0x80004002),
    kE_POINTER = static_cast<HRESULT>(0x80004003),
    kE_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E),
    kE_INVALIDARG = static_cast<HRESULT>(0x80070057),
    kDV_E_FORMATETC = static_cast<HRESULT>(0x80040064),
    kDATA_S_SAMEFORMATETC = 0x00040130,
    kDRAGDROP_S_DROP = 0x00040100,
    kDRAGDROP_S_CANCEL = 0x00040101,
    kDRAGDROP_S_USEDEFAULTCURSORS = 0x00040102,
};

enum : uint16_t
{
    kCF_HDROP = 15
};
enum : uint32_t
{
    kTYMED_HGLOBAL = 1,
    kDVASPECT_CONTENT = 1,
    kDATADIR_GET = 1,
    kDATADIR_SET = 2
};
enum : uint32_t
{
    kDROPEFFECT_NONE = 0,
    kDROPEFFECT_COPY = 1,
    kDROPEFFECT_MOVE = 2,
    kDROPEFFECT_LINK = 4,
    kDROPEFFECT_SCROLL = 0x80000000u,
};
enum : uint32_t
{
    kMK_LBUTTON = 1,
    kMK_RBUTTON = 2
};
enum : uint32_t
{
    kGMEM_MOVEABLE = 0x2,
    kGMEM_ZEROINIT = 0x40
};

enum class Iid
{
    Unknown,
    DataObject,
    DropSource,
    EnumFormatEtc,
    Other
};

struct FORMATETC
{
    uint16_t cfFormat = 0;
    void* ptd = nullptr;
    uint32_t dwAspect = 0;
    int32_t lindex = 0;
    uint32_t tymed = 0;
};

using HGLOBAL = void*;

class IUnknown
{
public:
    virtual HRESULT QueryInterface(Iid iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

struct STGMEDIUM
{
    uint32_t tymed = 0;
    HGLOBAL hGlobal = nullptr;
    IUnknown* pUnkForRelease = nullptr;
};

class IEnumFORMATETC : public IUnknown
{
public:
    virtual HRESULT Next(uint32_t count, FORMATETC* formats, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFORMATETC** copy) = 0;
};

class IDataObject : public IUnknown
{
public:
    virtual HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT GetDataHere(const FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(const FORMATETC* format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(const FORMATETC* in, FORMATETC* out) = 0;
    virtual HRESULT SetData(const FORMATETC* format, STGMEDIUM* medium, bool release) = 0;
    virtual HRESULT EnumFormatEtc(uint32_t direction, IEnumFORMATETC** enumerator) = 0;
    virtual HRESULT DAdvise(const FORMATETC* format, uint32_t flags, void* sink, uint32_t* connection) = 0;
    virtual HRESULT DUnadvise(uint32_t connection) = 0;
    virtual HRESULT EnumDAdvise(void** enumerator) = 0;
};

class IDropSource : public IUnknown
{
public:
    virtual HRESULT QueryContinueDrag(bool escapePressed, uint32_t keyState) = 0;
    virtual HRESULT GiveFeedback(uint32_t effect) = 0;
};

// Global memory blocks; null on failure.
KVOS_API HGLOBAL GlobalAlloc(uint32_t flags, size_t size);
KVOS_API void* GlobalLock(HGLOBAL block);
KVOS_API bool GlobalUnlock(HGLOBAL block);
KVOS_API size_t GlobalSize(HGLOBAL block);
KVOS_API HGLOBAL GlobalFree(HGLOBAL block); // null when freed
KVOS_API size_t LiveGlobalBlocks();
// Tests: the next allocations fail.
KVOS_API void SetGlobalAllocFails(bool fail);

// Frees the medium's block (or hands it to its release object).
KVOS_API void ReleaseStgMedium(STGMEDIUM* medium);

// An enumerator over copies of the formats, with the count 1.
KVOS_API HRESULT CreateFormatEnumerator(uint32_t count, const FORMATETC* formats, IEnumFORMATETC** enumerator);

KVOS_API HRESULT CoInitialize(void* reserved);
KVOS_API void CoUninitialize();
KVOS_API int ComInitializedDepth(); // of the calling thread

// The modal drag loop: DRAGDROP_S_DROP or DRAGDROP_S_CANCEL, the effect of
// the drop in effect.
KVOS_API HRESULT DoDragDrop(IDataObject* data, IDropSource* source, uint32_t okEffects, uint32_t* effect);

// --- The scripted back-end ---

struct DragRecord
{
    uint32_t okEffects = 0;
    bool dropped = false;
    HRESULT queryGetData = 0;          // the target's QueryGetData answer
    std::vector<FORMATETC> formats;    // what EnumFormatEtc listed
    HRESULT getData = 0;               // the GetData answer
    std::string block;                 // the bytes of the block GetData gave
    std::vector<std::u16string> paths; // the file list read from it
    uint32_t effect = 0;
    HRESULT result = 0;
};

// "drop" or "escape"; nothing means escape.
KVOS_API void QueueDragAction(std::optional<std::string> action);
KVOS_API std::vector<DragRecord> DragRecords();
KVOS_API void ResetDragScript();

} // namespace kvos::ole
