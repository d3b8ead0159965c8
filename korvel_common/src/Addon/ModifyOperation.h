#pragma once

#include "Addon/UndoableOperation.h"
#include "Foundation/KorvelExport.h"

#include <json/value.h>

#include <string>

class ElementHandlerBase;
class HTTPRequest;

// A write request of an element route: creates, modifies and deletes the
// elements its body names through the element handler, and answers the
// request itself (200, or 500 with the error object).
class KORVEL_API ModifyOperation : public UndoableOperation
{
public:
    ModifyOperation(ElementHandlerBase& handler, HTTPRequest& request, int elementType, const std::string& elementId);
    ~ModifyOperation() override;

    ModifyOperation(const ModifyOperation&) = delete;
    ModifyOperation& operator=(const ModifyOperation&) = delete;

    void Execute() override;
    std::wstring GetName() override;

    Json::Value& GetBody() { return body_; }
    // The flag word of entry `index` of `count`: first, last and the count.
    static int EntryFlags(unsigned index, unsigned count);

private:
    ElementHandlerBase* handler_;
    HTTPRequest* request_;
    int elementType_;
    Json::Value body_;
    std::string elementId_;
    std::wstring defaultName_ = L"Modify elements";
};
