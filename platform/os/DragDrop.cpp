#include "os/DragDrop.h"
#include "os/LittleEndian.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace kvos::ole {

namespace {

using detail::U32;

struct Block
{
    std::string bytes;
    int locks = 0;
};

std::mutex g_lock;
std::map<HGLOBAL, Block*> g_blocks;
bool g_allocFails = false;
std::deque<std::optional<std::string>> g_actions;
std::vector<DragRecord> g_records;
thread_local int t_comDepth = 0;

class FormatEnumerator final : public IEnumFORMATETC
{
public:
    explicit FormatEnumerator(std::vector<FORMATETC> formats, size_t at = 0) : formats_(std::move(formats)), at_(at) {}
    HRESULT QueryInterface(Iid iid, void** object) override
    {
        if (!object)
            return kE_POINTER;
        if (iid == Iid::Unknown || iid == Iid::EnumFormatEtc) {
            *object = this;
            AddRef();
            return kS_OK;
        }
        *object = nullptr;
        return kE_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++count_; }
    uint32_t Release() override
    {
        const uint32_t left = --count_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Next(uint32_t count, FORMATETC* formats, uint32_t* fetched) override
    {
        uint32_t n = 0;
        while (n < count && at_ < formats_.size())
            formats[n++] = formats_[at_++];
        if (fetched)
            *fetched = n;
        return n == count ? kS_OK : kS_FALSE;
    }
    HRESULT Skip(uint32_t count) override
    {
        at_ += count;
        if (at_ > formats_.size()) {
            at_ = formats_.size();
            return kS_FALSE;
        }
        return kS_OK;
    }
    HRESULT Reset() override
    {
        at_ = 0;
        return kS_OK;
    }
    HRESULT Clone(IEnumFORMATETC** copy) override
    {
        if (!copy)
            return kE_POINTER;
        *copy = new FormatEnumerator(formats_, at_);
        return kS_OK;
    }

private:
    std::vector<FORMATETC> formats_;
    size_t at_ = 0;
    uint32_t count_ = 1;
};

// The file list of a DROPFILES block, as a shell drop target reads it.
std::vector<std::u16string> ReadFileList(const std::string& block)
{
    std::vector<std::u16string> paths;
    if (block.size() < 20)
        return paths;
    const uint32_t offset = U32(block, 0);
    const bool wide = U32(block, 16) != 0;
    if (!wide || offset > block.size())
        return paths;
    std::u16string current;
    for (size_t at = offset; at + 1 < block.size(); at += 2) {
        const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(block[at]) |
                                                    static_cast<unsigned char>(block[at + 1]) << 8);
        if (unit == 0) {
            if (current.empty())
                break;
            paths.push_back(current);
            current.clear();
        } else
            current += unit;
    }
    return paths;
}

std::optional<std::string> NextAction()
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_actions.empty())
        return std::nullopt;
    std::optional<std::string> action = g_actions.front();
    g_actions.pop_front();
    return action;
}

} // namespace

HGLOBAL GlobalAlloc(uint32_t, size_t size)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_allocFails)
        return nullptr;
    auto* block = new Block{std::string(size, '\0'), 0};
    g_blocks[block] = block;
    return block;
}

void* GlobalLock(HGLOBAL handle)
{
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_blocks.find(handle);
    if (it == g_blocks.end())
        return nullptr;
    ++it->second->locks;
    return it->second->bytes.data();
}

bool GlobalUnlock(HGLOBAL handle)
{
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_blocks.find(handle);
    if (it == g_blocks.end() || it->second->locks == 0)
        return false;
    return --it->second->locks > 0;
}

size_t GlobalSize(HGLOBAL handle)
{
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_blocks.find(handle);
    return it == g_blocks.end() ? 0 : it->second->bytes.size();
}

HGLOBAL GlobalFree(HGLOBAL handle)
{
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_blocks.find(handle);
    if (it == g_blocks.end())
        return handle;
    delete it->second;
    g_blocks.erase(it);
    return nullptr;
}

size_t LiveGlobalBlocks()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_blocks.size();
}

void SetGlobalAllocFails(bool fail)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_allocFails = fail;
}

void ReleaseStgMedium(STGMEDIUM* medium)
{
    if (!medium)
        return;
    if (medium->pUnkForRelease)
        medium->pUnkForRelease->Release();
    else if (medium->tymed == kTYMED_HGLOBAL && medium->hGlobal)
        GlobalFree(medium->hGlobal);
    *medium = STGMEDIUM();
}

HRESULT CreateFormatEnumerator(uint32_t count, const FORMATETC* formats, IEnumFORMATETC** enumerator)
{
    if (!enumerator || (count && !formats))
        return kE_INVALIDARG;
    *enumerator = new FormatEnumerator(std::vector<FORMATETC>(formats, formats + count));
    return kS_OK;
}

HRESULT CoInitialize(void*) { return t_comDepth++ == 0 ? kS_OK : kS_FALSE; }

void CoUninitialize()
{
    if (t_comDepth > 0)
        --t_comDepth;
}

int ComInitializedDepth() { return t_comDepth; }

HRESULT DoDragDrop(IDataObject* data, IDropSource* source, uint32_t okEffects, uint32_t* effect)
{
    if (!data || !source || !effect)
        return kE_INVALIDARG;
    *effect = kDROPEFFECT_NONE;
    DragRecord record;
    record.okEffects = okEffects;
    // The drag is under way: the buttons are down, the cursor moves.
    if (source->QueryContinueDrag(false, kMK_LBUTTON) == kS_OK)
        source->GiveFeedback(okEffects & kDROPEFFECT_COPY);
    const std::optional<std::string> action =
        CurrentBackend() == BackendKind::Scripted ? NextAction() : std::optional<std::string>();
    if (CurrentBackend() != BackendKind::Scripted)
        std::fprintf(stderr, "[drag] a drag of files was offered; nobody can drop it here\n");
    HRESULT result = kDRAGDROP_S_CANCEL;
    if (action && *action == "drop") {
        result = source->QueryContinueDrag(false, 0);
        if (result == kDRAGDROP_S_DROP) {
            FORMATETC wanted{kCF_HDROP, nullptr, kDVASPECT_CONTENT, -1, kTYMED_HGLOBAL};
            record.queryGetData = data->QueryGetData(&wanted);
            IEnumFORMATETC* formats = nullptr;
            if (data->EnumFormatEtc(kDATADIR_GET, &formats) == kS_OK && formats) {
                FORMATETC one;
                uint32_t fetched = 0;
                while (formats->Next(1, &one, &fetched) == kS_OK && fetched == 1)
                    record.formats.push_back(one);
                formats->Release();
            }
            STGMEDIUM medium;
            record.getData = data->GetData(&wanted, &medium);
            if (record.getData == kS_OK && medium.tymed == kTYMED_HGLOBAL) {
                const size_t size = GlobalSize(medium.hGlobal);
                if (const char* bytes = static_cast<const char*>(GlobalLock(medium.hGlobal))) {
                    record.block.assign(bytes, size);
                    GlobalUnlock(medium.hGlobal);
                }
                record.paths = ReadFileList(record.block);
                ReleaseStgMedium(&medium);
                record.dropped = true;
                *effect = okEffects & kDROPEFFECT_COPY;
            } else
                result = kDRAGDROP_S_CANCEL;
        }
    } else {
        result = source->QueryContinueDrag(true, kMK_LBUTTON);
        if (result != kDRAGDROP_S_CANCEL)
            result = kDRAGDROP_S_CANCEL;
    }
    record.effect = *effect;
    record.result = result;
    std::lock_guard<std::mutex> lock(g_lock);
    g_records.push_back(std::move(record));
    return result;
}

void QueueDragAction(std::optional<std::string> action)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_actions.push_back(std::move(action));
}

std::vector<DragRecord> DragRecords()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_records;
}

void ResetDragScript()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_actions.clear();
    g_records.clear();
}

} // namespace kvos::ole
