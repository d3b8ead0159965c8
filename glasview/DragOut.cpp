#include "glasview/DragOut.h"

#include "glasview/PageCommands.h"
#include "glasview/PageText.h"

#include "Foundation/CKVLogger.h"
#include "Foundation/KVException.h"
#include "Foundation/LogScope.h"
#include "Network/HTTPConnector.h"
#include "Utils/CUtils.h"

#include <cstring>

using namespace kvos::ole;

namespace {

const char* const kSource = "glasview/DragDataObject";

void Refuse(const TFormatPackage& package) { CKVLogger::Log(true, kSource, __LINE__, "DoDragStart", package); }

} // namespace

// --- DragDataObject ---

FORMATETC DragDataObject::Format() { return FORMATETC{kCF_HDROP, nullptr, kDVASPECT_CONTENT, -1, kTYMED_HGLOBAL}; }

std::string DragDataObject::FileDropBlock(const std::wstring& path)
{
    // DROPFILES: list offset, drop point x and y, non-client flag, wide flag.
    std::string block(20 + 2 * (path.size() + 2), '\0');
    block[0] = 20;
    block[16] = 1;
    size_t at = 20;
    for (wchar_t unit : path) {
        block[at++] = static_cast<char>(unit & 0xFF);
        block[at++] = static_cast<char>((unit >> 8) & 0xFF);
    }
    return block;
}

HRESULT DragDataObject::QueryInterface(Iid iid, void** object)
{
    if (!object)
        return kE_POINTER;
    if (iid == Iid::Unknown || iid == Iid::DataObject) {
        *object = static_cast<IDataObject*>(this);
        AddRef();
        return kS_OK;
    }
    *object = nullptr;
    return kE_NOINTERFACE;
}

uint32_t DragDataObject::AddRef() { return ++count_; }

uint32_t DragDataObject::Release()
{
    const uint32_t left = --count_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT DragDataObject::GetData(const FORMATETC* format, STGMEDIUM* medium)
{
    if (!format || !medium)
        return kE_INVALIDARG;
    if (format->cfFormat != kCF_HDROP || !(format->tymed & kTYMED_HGLOBAL))
        return kDV_E_FORMATETC;
    const std::string block = FileDropBlock(path_);
    HGLOBAL memory = GlobalAlloc(kGMEM_MOVEABLE | kGMEM_ZEROINIT, block.size());
    if (!memory)
        return kE_OUTOFMEMORY;
    void* bytes = GlobalLock(memory);
    if (!bytes) {
        GlobalFree(memory);
        return kE_OUTOFMEMORY;
    }
    std::memcpy(bytes, block.data(), block.size());
    GlobalUnlock(memory);
    medium->tymed = kTYMED_HGLOBAL;
    medium->hGlobal = memory;
    medium->pUnkForRelease = nullptr; // the receiver frees the block
    return kS_OK;
}

HRESULT DragDataObject::GetDataHere(const FORMATETC*, STGMEDIUM*) { return kE_NOTIMPL; }

HRESULT DragDataObject::QueryGetData(const FORMATETC* format)
{
    if (format && format->cfFormat == kCF_HDROP && (format->tymed & kTYMED_HGLOBAL))
        return kS_OK;
    return kDV_E_FORMATETC;
}

HRESULT DragDataObject::GetCanonicalFormatEtc(const FORMATETC* in, FORMATETC* out)
{
    if (!in || !out)
        return kE_INVALIDARG;
    *out = *in;
    return kDATA_S_SAMEFORMATETC;
}

HRESULT DragDataObject::SetData(const FORMATETC*, STGMEDIUM*, bool) { return kE_NOTIMPL; }

HRESULT DragDataObject::EnumFormatEtc(uint32_t direction, IEnumFORMATETC** enumerator)
{
    if (direction != kDATADIR_GET)
        return kE_NOTIMPL;
    const FORMATETC format = Format();
    return CreateFormatEnumerator(1, &format, enumerator);
}

HRESULT DragDataObject::DAdvise(const FORMATETC*, uint32_t, void*, uint32_t*) { return kE_NOTIMPL; }
HRESULT DragDataObject::DUnadvise(uint32_t) { return kE_NOTIMPL; }
HRESULT DragDataObject::EnumDAdvise(void**) { return kE_NOTIMPL; }

// --- DragDropSource ---

HRESULT DragDropSource::QueryInterface(Iid iid, void** object)
{
    if (!object)
        return kE_POINTER;
    if (iid == Iid::Unknown || iid == Iid::DropSource) {
        *object = static_cast<IDropSource*>(this);
        AddRef();
        return kS_OK;
    }
    *object = nullptr;
    return kE_NOINTERFACE;
}

uint32_t DragDropSource::AddRef() { return ++count_; }

uint32_t DragDropSource::Release()
{
    const uint32_t left = --count_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT DragDropSource::QueryContinueDrag(bool escapePressed, uint32_t keyState)
{
    if (escapePressed)
        return kDRAGDROP_S_CANCEL;
    if (!(keyState & (kMK_LBUTTON | kMK_RBUTTON)))
        return kDRAGDROP_S_DROP;
    return kS_OK;
}

HRESULT DragDropSource::GiveFeedback(uint32_t) { return kDRAGDROP_S_USEDEFAULTCURSORS; }

// --- The drag ---

void DoDragStart(const std::wstring& text)
{
    LogScope scope(kSource, __LINE__, "DoDragStart", TFormatPackage("DoDragStart"));
    std::wstring path;
    if (!text.empty() && CUtils::FileExists(text)) {
        path = text;
    } else {
        const std::wstring assets = PageCommands::AssetsFolder();
        if (text.find(L"://") == std::wstring::npos) {
            const size_t first = text.find(L':');
            const size_t second = first == std::wstring::npos ? first : text.find(L':', first + 1);
            if (second == std::wstring::npos) {
                Refuse(TFormatPackage("Invalid drag url data"));
                return;
            }
            const std::wstring name = text.substr(first + 1, second - first - 1);
            // The file must stay inside the assets folder.
            if (!glasview::IsPlainFileName(name)) {
                Refuse(TFormatPackage("Invalid drag url data"));
                return;
            }
            path = assets + name;
            if (!CUtils::CreateDirectories(path, true)) {
                Refuse(TFormatPackage("Failed to create assets directory {0}", path));
                return;
            }
            const std::wstring content = text.substr(second + 1);
            const std::string bytes = glasview::LowBytes(content);
            if (!CUtils::WriteBytesToFile(path, bytes, false)) {
                Refuse(TFormatPackage("Failed to write assets file {0}", path));
                return;
            }
        } else {
            // The download writes into the folder but does not make it.
            if (!CUtils::CreateDirectories(assets, false)) {
                Refuse(TFormatPackage("Failed to create assets directory {0}", assets));
                return;
            }
            try {
                path = HTTPConnector::DownloadUrl(text, assets, nullptr);
            } catch (const KVThrowable& e) {
                Refuse(TFormatPackage("Failed to download URL: {0}", e.ToWstring(0, false)));
                return;
            } catch (const std::exception& e) {
                Refuse(TFormatPackage("Failed to download URL: {0}", std::string(e.what())));
                return;
            }
        }
    }
    auto* data = new DragDataObject(path);
    auto* source = new DragDropSource();
    uint32_t effect = kDROPEFFECT_NONE;
    DoDragDrop(data, source, kDROPEFFECT_COPY | kDROPEFFECT_MOVE | kDROPEFFECT_LINK | kDROPEFFECT_SCROLL, &effect);
    source->Release();
    data->Release();
}
