#include "FileProcessor.h"

namespace vanteo {

void FileProcessor::ProcessFilesOfDirectory(ProcessingResult& result, const std::wstring&, int, MKVProgressListener*)
{
    result = ProcessingResult{};
}

int FileProcessor::PlaceDocument(CACDocument*) { return -1; }

void FileProcessor::GetCreatedBounds(double (&bounds)[6])
{
    for (double& b : bounds)
        b = 0;
}

bool FileProcessor::CreateParsedDocuments(CDocumentXMLParser*, std::wstring*, void*) { return false; }
bool FileProcessor::CreateMesh(GeoMesh*, std::wstring*, MKVProgressListener*) { return false; }
bool FileProcessor::CreateAttributes(CMaterialXMLParser*, std::wstring*, void*) { return false; }
bool FileProcessor::CreateWorksheet(const std::wstring&, const std::wstring&, bool) { return false; }

} // namespace vanteo
