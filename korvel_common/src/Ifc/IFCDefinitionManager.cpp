#include "Ifc/IFCDefinitionManager.h"

#include "Foundation/Config.h"
#include "Network/HTTPConnector.h"
#include "Network/URI.h"
#include "Streams/InputStream.h"
#include "UserData/KorvelUserData.h"
#include "Utils/CUtils.h"

#include <atomic>
#include <cstring>

const char* const IFCDefinitionManager::kServiceKey = "ifc_definition_service";
const char* const IFCDefinitionManager::kDefaultService = "https://ifc.korvel.example";
const char* const IFCDefinitionManager::kTimeoutKey = "ifc_definition_timeout_ms";
const size_t IFCDefinitionManager::kMaxAnswerBytes = 32u << 20;

namespace {

IFCDefinitionManager* g_instance = nullptr;

class PlainManager : public IFCDefinitionManager
{
public:
    PlainManager() = default;
};

std::string ServiceBase()
{
    std::string base;
    try {
        base = CUtils::WstringToStringUTF8(Config()->GetProperty(std::string(IFCDefinitionManager::kServiceKey)));
    } catch (const std::exception&) {
        // No configuration store yet: the default holds.
    }
    if (base.empty())
        base = IFCDefinitionManager::kDefaultService;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

int RequestTimeoutMs()
{
    try {
        const int ms = Config()->GetIntProperty(IFCDefinitionManager::kTimeoutKey, 30000);
        return ms > 0 ? ms : 30000;
    } catch (const std::exception&) {
        return 30000;
    }
}

} // namespace

IFCDefinitionManager::IFCDefinitionManager() : cache_(new KorvelUserData()) {}

IFCDefinitionManager::~IFCDefinitionManager()
{
    delete definitions_;
    delete cache_;
}

void IFCDefinitionManager::RegisterManager(IFCDefinitionManager* manager)
{
    if (g_instance)
        throw IFCDefinitionManagerException("IFCDefinintionManager already initialized. Please Initialize manager in "
                                            "your addon startup method before first use.");
    manager->Init();
    g_instance = manager;
}

IFCDefinitionManager& IFCDefinitionManager::GetInstance()
{
    if (!g_instance) {
        PlainManager* manager = new PlainManager();
        manager->Init();
        g_instance = manager;
    }
    return *g_instance;
}

void IFCDefinitionManager::Deinitialize()
{
    IFCDefinitionManager* manager = g_instance;
    g_instance = nullptr;
    delete manager;
}

void IFCDefinitionManager::Init()
{
    delete definitions_;
    definitions_ = nullptr;
    definitions_ = new IFCUserData(cache_->GetData("IFC"));
}

void IFCDefinitionManager::Request(int operation, const std::string& path, const std::string& query)
{
    if (pending_ != 0)
        throw IFCDefinitionManagerException("Asynchronous operation already pending.");
    pending_ = operation;
    int status = 0;
    std::string body;
    try {
        HTTPConnector connector(URI(ServiceBase() + path + query), nullptr);
        connector.SetRequestTimeoutMs(RequestTimeoutMs());
        status = connector.GetResponseCode();
        if (status == 200) {
            InputStream& in = connector.GetInputStream();
            char buffer[65536];
            for (;;) {
                const int64_t n = in.Read(buffer, sizeof buffer);
                if (n < 0)
                    break;
                if (body.size() + static_cast<size_t>(n) > kMaxAnswerBytes) {
                    // Nothing of an oversized answer is kept.
                    connector.Terminate();
                    status = 413;
                    body.clear();
                    break;
                }
                body.append(buffer, static_cast<size_t>(n));
            }
        }
    } catch (...) {
        pending_ = 0;
        throw;
    }
    lastStatus_ = status;
    HTTPResponseCompleted(status, body);
    pending_ = 0;
    if (status != 200)
        throw IFCDefinitionManagerException("Failed to obtain requested data.");
}

void IFCDefinitionManager::HTTPResponseCompleted(int status, const std::string& body)
{
    lastStatus_ = status;
    if (status == 200) {
        const size_t start = body.find("<?xml");
        // A malformed answer leaves the cache as it was.
        definitions_->Parse(body.c_str() + (start == std::string::npos ? 0 : start));
    }
    pending_ = 0;
}

std::vector<IFCUserDataPropertySet> IFCDefinitionManager::ListPropertySets()
{
    if (!setListLoaded_) {
        Request(1, "/ifc/pset_list.php", "");
        setListLoaded_ = true;
    }
    return definitions_->ListPropertySets();
}

std::vector<IFCUserDataProperty> IFCDefinitionManager::ListPropertySetProperties(const IFCUserDataPropertySet& set)
{
    const std::wstring name = set.GetPropertySetName();
    IFCUserDataPropertySet cached = definitions_->GetPropertySet(name);
    if (!cached.HasProperties())
        Request(2, "/ifc/property_list.php", "?pset=" + URI::UrlEncode(name));
    return cached.ListProperties();
}

std::vector<IFCUserDataProperty> IFCDefinitionManager::ListPropertySetProperties(int setIndex)
{
    return ListPropertySetProperties(definitions_->GetPropertySet(setIndex));
}

IFCUserDataProperty IFCDefinitionManager::GetPropertyDefinition(const IFCUserDataProperty& property)
{
    const std::wstring setName = property.GetPropertySet().GetPropertySetName();
    const std::wstring name = property.GetPropertyName();
    IFCUserDataPropertySet cachedSet = definitions_->GetPropertySet(setName);
    IFCUserDataProperty result = cachedSet.GetProperty(name);
    if (!result.HasDefinition()) {
        ListPropertySetProperties(cachedSet);
        Request(3, "/ifc/property_def.php", "?pset=" + URI::UrlEncode(setName) + "&property=" + URI::UrlEncode(name));
    }
    return result;
}

IFCUserDataProperty IFCDefinitionManager::GetPropertyDefinition(int setIndex, int propertyIndex)
{
    return GetPropertyDefinition(definitions_->GetPropertySet(setIndex).GetProperty(propertyIndex));
}
