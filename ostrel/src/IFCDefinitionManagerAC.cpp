/*
 * Keeps the framework's IFC definitions in the open project's unnamed module data, with the
 * manager object itself in host memory. Loading reads the whole document; persisting reads it
 * again and exchanges just its IFC section, so the other sections survive.
 */
#include "IFCDefinitionManagerAC.h"

#include "ModuleDocument.h"

#include "UserData/KorvelUserData.h"
#include "host/api/HostApi.h"

#include <new>

namespace ostrel {

void* IFCDefinitionManagerAC::operator new(std::size_t size)
{
    // operator new must not return null, so a failed host allocation becomes bad_alloc.
    void* block = kvhost::MemAllocate(size);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void IFCDefinitionManagerAC::operator delete(void* block) noexcept { kvhost::MemFree(block); }

void IFCDefinitionManagerAC::RegisterForProject()
{
    // A project that comes without the close of the one before it: the old
    // manager goes first, else the framework refuses the new one.
    IFCDefinitionManager::Deinitialize();
    RegisterManager(new IFCDefinitionManagerAC());
}

int IFCDefinitionManagerAC::LoadIFCDefinitions(KorvelUserData& data) { return ReadModuleDocument(data, u""); }

int IFCDefinitionManagerAC::PersistIFCDefinitions(KorvelUserData& data)
{
    KorvelUserData document;
    const int32_t rc = ReadModuleDocument(document, u"");
    // A project without module data starts from an empty document; another error stops before the
    // write, which would drop the sections that could not be read.
    if (rc != kvhost::NoError && rc != kvhost::APIERR_NOMODULEDATA)
        return rc;
    document.ClearData("IFC");
    TiXmlElement* target = document.GetData("IFC");
    if (const TiXmlElement* source = data.GetData("IFC")) {
        for (const TiXmlAttribute* a = source->FirstAttribute(); a; a = a->Next())
            target->SetAttribute(a->Name(), a->Value());
        // InsertEndChild stores a copy, so data keeps its own nodes.
        for (const TiXmlNode* child = source->FirstChild(); child; child = child->NextSibling())
            target->InsertEndChild(*child);
    }
    return WriteModuleDocument(document, u"");
}

} // namespace ostrel
