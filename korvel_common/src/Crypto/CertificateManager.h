#pragma once

#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvos {
struct PersonalCertificate;
}

// One certificate of the user's personal store.
struct KORVEL_API CertificateInfo
{
    std::string thumbprint;   // SHA-1 of the encoded certificate, 40 lower-case hex digits
    std::wstring subjectName; // simple display name, at most 255 characters
    std::wstring issuer;      // X.500 form, most specific part first: "CN=..., O=..., C=..."
    bool canSignDocuments = false;
    int64_t notAfter = 0; // 100-ns units since 1601-01-01 UTC
    int64_t notBefore = 0;
    // The certificate as the store holds it, shared by every copy of the record.
    std::shared_ptr<const kvos::PersonalCertificate> certificate;
};

// The user's signing certificates: the list for the page, the selection
// dialog and the display name by thumbprint. No operation throws; failures
// give an empty result and a line on standard output or error.
class KORVEL_API CertificateManager
{
public:
    // The one implementation; the caller deletes it.
    static CertificateManager* Create();
    virtual ~CertificateManager();

    // Without DO_NOT_TRUST issuers, sorted: signing-capable first, then
    // PostSignum signing certificates, then non-root before root, then the
    // one valid longer.
    virtual std::vector<CertificateInfo> ListCertificates() = 0;
    // The thumbprint chosen in the selection dialog, or empty.
    virtual std::string SelectCertificate() = 0;
    // The full display name of the listed certificate with exactly this
    // thumbprint, or empty.
    virtual std::wstring GetCertificateName(const std::string& thumbprint) = 0;
};

// Over the personal store "MY" of the platform.
class KORVEL_API CertificateManagerWindows : public CertificateManager
{
public:
    CertificateManagerWindows();
    ~CertificateManagerWindows() override;

    std::vector<CertificateInfo> ListCertificates() override;
    std::string SelectCertificate() override;
    std::wstring GetCertificateName(const std::string& thumbprint) override;

    // "%02d/%02d/%04d" month, day, year (UTC) of a file time.
    static std::string FormatDate(int64_t fileTime);

private:
    class Dialog;

    int selectedIndex_ = -1;
    std::vector<CertificateInfo> shownCertificates_;
};
