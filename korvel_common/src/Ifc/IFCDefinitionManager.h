#pragma once

#include "Foundation/KorvelExport.h"
#include "Ifc/IFCUserData.h"

#include <exception>
#include <string>
#include <vector>

class KorvelUserData;

class KORVEL_API IFCDefinitionManagerException : public std::exception
{
public:
    explicit IFCDefinitionManagerException(const std::string& message) : message_(message) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// The process-wide cache of IFC property-set and property definitions,
// filled on demand from the definition web service: each definition is
// fetched once. Results are views into the cache, valid until Deinitialize.
class KORVEL_API IFCDefinitionManager
{
public:
    // Configuration key of the service's base address, and its default.
    static const char* const kServiceKey;
    static const char* const kDefaultService;
    // Configuration key of the time-out of one request in milliseconds.
    static const char* const kTimeoutKey;
    // Answers longer than this are refused rather than held in memory.
    static const size_t kMaxAnswerBytes;

    class KORVEL_API IFCDefinitionManagerCleaner
    {
    public:
        ~IFCDefinitionManagerCleaner() { Deinitialize(); }
    };

    static IFCDefinitionManager& GetInstance();
    static void Deinitialize();

    std::vector<IFCUserDataPropertySet> ListPropertySets();
    std::vector<IFCUserDataProperty> ListPropertySetProperties(const IFCUserDataPropertySet& set);
    std::vector<IFCUserDataProperty> ListPropertySetProperties(int setIndex);
    IFCUserDataProperty GetPropertyDefinition(const IFCUserDataProperty& property);
    IFCUserDataProperty GetPropertyDefinition(int setIndex, int propertyIndex);

    virtual void HTTPResponseCompleted(int status, const std::string& body);
    virtual int LoadIFCDefinitions(KorvelUserData&) { return -1; }
    virtual int PersistIFCDefinitions(KorvelUserData&) { return -1; }

    int GetLastStatus() const { return lastStatus_; }

    IFCDefinitionManager(const IFCDefinitionManager&) = delete;
    IFCDefinitionManager& operator=(const IFCDefinitionManager&) = delete;

protected:
    IFCDefinitionManager();
    // Virtual, so a subclass with fields of its own is released whole.
    virtual ~IFCDefinitionManager();

    static void RegisterManager(IFCDefinitionManager* manager);

    KorvelUserData& GetCache() { return *cache_; }
    IFCUserData& GetDefinitions() { return *definitions_; }

private:
    void Init();
    void PersistChanges() {}
    // One GET of the service; throws on a status other than 200.
    void Request(int operation, const std::string& path, const std::string& query);

    int pending_ = 0;
    int lastStatus_ = 0;
    bool setListLoaded_ = false;
    KorvelUserData* cache_;
    IFCUserData* definitions_ = nullptr;
};
