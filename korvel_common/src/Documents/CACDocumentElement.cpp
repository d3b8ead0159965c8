#include "Documents/CACDocumentElement.h"

#include "Documents/ACDocumentRecords.h"
#include "Documents/CACDocument.h"
#include "Documents/TACTransformation.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

CACDocumentElement::CACDocumentElement(CACDocument* owner) : document(owner)
{
    if (owner == nullptr)
        throw std::invalid_argument("A drawing element needs its document");
    owner->elements.push_back(this);
}

CACDocumentElement::~CACDocumentElement()
{
    delete transformation;
    delete lineTypeShape;
    delete drawAttributes;
}

TACTransformation* CACDocumentElement::GetTranformation() { return transformation; }

void CACDocumentElement::SetTranformation(TACTransformation* value) { transformation = value; }

std::string CACDocumentElement::GetAttribute(const std::string& name) const
{
    const auto it = attributes.find(name);
    return it == attributes.end() ? std::string() : it->second;
}

int32_t CACDocumentElement::GetIntAttribute(const std::string& name, int32_t defaultValue) const
{
    const auto it = attributes.find(name);
    if (it == attributes.end())
        return defaultValue;
    const char* text = it->second.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE)
        return defaultValue;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}
