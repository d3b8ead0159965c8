#pragma once

#include "glasview/GlasviewExport.h"

#include "os/DragDrop.h"

#include <atomic>
#include <string>

// A drag of one file out of the browser window: the data object offers the
// file as a CF_HDROP list on global memory.
class GLASVIEW_API DragDataObject final : public kvos::ole::IDataObject
{
public:
    explicit DragDataObject(std::wstring path) : path_(std::move(path)) {}

    kvos::ole::HRESULT QueryInterface(kvos::ole::Iid iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    kvos::ole::HRESULT GetData(const kvos::ole::FORMATETC* format, kvos::ole::STGMEDIUM* medium) override;
    kvos::ole::HRESULT GetDataHere(const kvos::ole::FORMATETC*, kvos::ole::STGMEDIUM*) override;
    kvos::ole::HRESULT QueryGetData(const kvos::ole::FORMATETC* format) override;
    kvos::ole::HRESULT GetCanonicalFormatEtc(const kvos::ole::FORMATETC* in, kvos::ole::FORMATETC* out) override;
    kvos::ole::HRESULT SetData(const kvos::ole::FORMATETC*, kvos::ole::STGMEDIUM*, bool) override;
    kvos::ole::HRESULT EnumFormatEtc(uint32_t direction, kvos::ole::IEnumFORMATETC** enumerator) override;
    kvos::ole::HRESULT DAdvise(const kvos::ole::FORMATETC*, uint32_t, void*, uint32_t*) override;
    kvos::ole::HRESULT DUnadvise(uint32_t) override;
    kvos::ole::HRESULT EnumDAdvise(void**) override;

    // The DROPFILES block of one path (UTF-16 units in the wide text).
    static std::string FileDropBlock(const std::wstring& path);
    static kvos::ole::FORMATETC Format();

private:
    std::wstring path_;
    std::atomic<uint32_t> count_{1};
};

class GLASVIEW_API DragDropSource final : public kvos::ole::IDropSource
{
public:
    kvos::ole::HRESULT QueryInterface(kvos::ole::Iid iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    kvos::ole::HRESULT QueryContinueDrag(bool escapePressed, uint32_t keyState) override;
    kvos::ole::HRESULT GiveFeedback(uint32_t effect) override;

private:
    std::atomic<uint32_t> count_{1};
};

// The page's drag text (a path, an inline file or an address) dragged as one
// file; UI thread. Refusals are logged and end without a drag.
GLASVIEW_API void DoDragStart(const std::wstring& text);
