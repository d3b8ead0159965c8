#pragma once

#include <functional>
#include <string>

namespace vanteo {

class Addon;

// What the partner export asks of the browser: a command's page, or a route.
struct PartnerPages
{
    std::function<int(int command)> command;
    std::function<int(const std::string& route)> route;
};

// The partner's translator name.
extern const char* const kPartnerTranslator;

// "project/upload/" and the Base64 text of the archive's file name.
std::string PartnerUploadRoute(const std::wstring& archiveName);

// Exports the project through the partner's IFC translator into the host's
// temporary folder; the IFC file's path. Throws KVException.
std::wstring ExportPartnerIfc(Addon& addon);
// The export, its decoration into an archive, and the upload page. Throws KVException.
void ExportAndUploadPartnerIfc(Addon& addon, const PartnerPages& pages);
// The menu command: the export with its failures shown as the user should see them.
void RunPartnerIfcUpload(Addon& addon, const PartnerPages* pages = nullptr);

} // namespace vanteo
