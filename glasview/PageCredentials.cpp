// korvel.credentials: the user's generic entries of the credential store,
// answered synchronously in the render process.
#include "glasview/PageObject.h"

#include "os/Credentials.h"

void PageObject::HandleCredentials(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval)
{
    auto text = [&](size_t i) {
        return arguments.size() > i && arguments[i]->IsString() ? arguments[i]->GetStringValue().ToString16()
                                                                : std::u16string();
    };
    if (arguments.empty()) {
        std::vector<kvos::cred::Credential> all;
        if (!kvos::cred::Enumerate(all))
            all.clear();
        retval = CefV8Value::CreateArray(static_cast<int>(all.size()));
        for (size_t i = 0; i < all.size(); ++i)
            retval->SetValue(static_cast<int>(i), CefV8Value::CreateString(CefString(all[i].targetName)));
        return;
    }
    if (arguments.size() == 1) {
        kvos::cred::Credential found;
        if (!kvos::cred::Read(text(0), kvos::cred::kTypeGeneric, found)) {
            retval = CefV8Value::CreateBool(false);
            return;
        }
        std::u16string password;
        for (size_t i = 0; i + 1 < found.blob.size(); i += 2)
            password += static_cast<char16_t>(static_cast<unsigned char>(found.blob[i]) |
                                              static_cast<unsigned char>(found.blob[i + 1]) << 8);
        retval = CefV8Value::CreateObject();
        retval->SetValue("username", CefV8Value::CreateString(CefString(found.userName)), V8_PROPERTY_ATTRIBUTE_NONE);
        retval->SetValue("password", CefV8Value::CreateString(CefString(password)), V8_PROPERTY_ATTRIBUTE_NONE);
        return;
    }
    kvos::cred::Credential entry;
    entry.type = kvos::cred::kTypeGeneric;
    entry.targetName = text(0);
    entry.userName = text(1);
    const std::u16string password = text(2);
    for (char16_t unit : password) {
        entry.blob += static_cast<char>(unit & 0xFF);
        entry.blob += static_cast<char>(unit >> 8);
    }
    // An empty target names no entry; the store refuses it.
    entry.persist = kvos::cred::kPersistLocalMachine;
    bool written = kvos::cred::Write(entry, 0);
    if (!written && !entry.targetName.empty()) {
        entry.persist = kvos::cred::kPersistSession;
        written = kvos::cred::Write(entry, 0);
    }
    retval = CefV8Value::CreateBool(written);
}
