#pragma once

#include "Ifc/IFCDefinitionManager.h"

#include <cstddef>

namespace ostrel {

// The framework's IFC definitions cache with the open project as its store:
// the "IFC" section of the companion's unnamed module data.
class IFCDefinitionManagerAC : public IFCDefinitionManager
{
public:
    // Made in the host's memory; the framework deletes it on Deinitialize.
    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    // Makes and registers one, replacing a manager still registered.
    static void RegisterForProject();

    int LoadIFCDefinitions(KorvelUserData& data) override;
    int PersistIFCDefinitions(KorvelUserData& data) override;

protected:
    IFCDefinitionManagerAC() = default;
    ~IFCDefinitionManagerAC() override = default;
};

} // namespace ostrel
