#include "Crypto/CertificateManager.h"

#include "Crypto/KVCrypt.h"
#include "Utils/CUtils.h"

#include "os/ListDialog.h"
#include "os/PersonalCerts.h"
#include "os/UserInterface.h"

#include <mbedtls/oid.h>
#include <mbedtls/x509_crt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

namespace {

// The selection dialog keeps one list at a time.
std::mutex g_dialogLock;

const char kDialogTitle[] = "Select a certificate for signing";

class ParsedCertificate
{
public:
    explicit ParsedCertificate(const std::string& der)
    {
        mbedtls_x509_crt_init(&crt_);
        ok_ = mbedtls_x509_crt_parse_der(&crt_, reinterpret_cast<const unsigned char*>(der.data()), der.size()) == 0;
    }
    ~ParsedCertificate() { mbedtls_x509_crt_free(&crt_); }
    ParsedCertificate(const ParsedCertificate&) = delete;
    ParsedCertificate& operator=(const ParsedCertificate&) = delete;

    bool ok() const { return ok_; }
    const mbedtls_x509_crt& crt() const { return crt_; }

private:
    mbedtls_x509_crt crt_;
    bool ok_ = false;
};

// The attribute's value as text: BMP strings are UTF-16 big-endian, the
// other string types are taken as UTF-8.
std::wstring ValueText(const mbedtls_asn1_buf& value)
{
    const std::string bytes(reinterpret_cast<const char*>(value.p), value.len);
    if (value.tag == MBEDTLS_ASN1_BMP_STRING) {
        std::wstring out;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            out += static_cast<wchar_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                        static_cast<unsigned char>(bytes[i + 1]));
        return out;
    }
    return CUtils::StringUTF8ToWstring(bytes);
}

// The attribute names of the X.500 string form.
std::wstring AttributeName(const mbedtls_asn1_buf& oid)
{
    const char* shortName = nullptr;
    if (mbedtls_oid_get_attr_short_name(&oid, &shortName) == 0 && shortName) {
        static const std::pair<const char*, const char*> renamed[] = {
            {"ST", "S"},
            {"emailAddress", "E"},
            {"serialNumber", "SERIALNUMBER"},
            {"GN", "G"},
            {"initials", "I"},
            {"title", "T"},
            {"postalCode", "PostalCode"},
            {"postalAddress", "PostalAddress"},
        };
        std::string name = shortName;
        for (const auto& [from, to] : renamed)
            if (name == from)
                name = to;
        return CUtils::StringUTF8ToWstring(name);
    }
    char numeric[128];
    if (mbedtls_oid_get_numeric_string(numeric, sizeof numeric, &oid) > 0)
        return L"OID." + CUtils::StringUTF8ToWstring(numeric);
    return L"OID";
}

std::wstring QuotedValue(const std::wstring& value)
{
    bool quote = !value.empty() && (value.front() == L' ' || value.back() == L' ');
    for (const wchar_t c : value)
        if (c == L',' || c == L'+' || c == L'=' || c == L'"' || c == L'\n' || c == L'<' || c == L'>' || c == L'#' ||
            c == L';')
            quote = true;
    if (!quote)
        return value;
    std::wstring out = L"\"";
    for (const wchar_t c : value) {
        if (c == L'"')
            out += L'"';
        out += c;
    }
    return out + L"\"";
}

// "CN=..., O=..., C=...": the name's parts, the most specific first; the
// values of one multi-valued part joined with " + ".
std::wstring X500Name(const mbedtls_x509_name& name)
{
    std::vector<std::wstring> parts;
    std::wstring current;
    for (const mbedtls_x509_name* n = &name; n; n = n->next) {
        if (!n->oid.p)
            continue;
        if (!current.empty())
            current += L" + ";
        current += AttributeName(n->oid) + L"=" + QuotedValue(ValueText(n->val));
        if (!n->next_merged) {
            parts.push_back(current);
            current.clear();
        }
    }
    if (!current.empty())
        parts.push_back(current);
    std::wstring text;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        text += (text.empty() ? L"" : L", ") + *it;
    return text;
}

std::wstring FirstAttribute(const mbedtls_x509_name& name, const char* oid, size_t oidLength)
{
    for (const mbedtls_x509_name* n = &name; n; n = n->next)
        if (n->oid.p && n->oid.len == oidLength &&
            std::equal(n->oid.p, n->oid.p + oidLength, reinterpret_cast<const unsigned char*>(oid)))
            return ValueText(n->val);
    return {};
}

// The simple display name: the subject's common name, else its unit, its
// organisation, its e-mail address, else the first part of the name.
std::wstring SimpleDisplayName(const mbedtls_x509_crt& crt)
{
    const std::pair<const char*, size_t> order[] = {
        {MBEDTLS_OID_AT_CN, sizeof MBEDTLS_OID_AT_CN - 1},
        {MBEDTLS_OID_AT_ORG_UNIT, sizeof MBEDTLS_OID_AT_ORG_UNIT - 1},
        {MBEDTLS_OID_AT_ORGANIZATION, sizeof MBEDTLS_OID_AT_ORGANIZATION - 1},
        {MBEDTLS_OID_PKCS9_EMAIL, sizeof MBEDTLS_OID_PKCS9_EMAIL - 1},
    };
    for (const auto& [oid, length] : order) {
        std::wstring value = FirstAttribute(crt.subject, oid, length);
        if (!value.empty())
            return value;
    }
    return crt.subject.oid.p ? ValueText(crt.subject.val) : std::wstring();
}

int64_t FileTime(const mbedtls_x509_time& t)
{
    // Days since 1970-01-01 of a proleptic Gregorian date.
    const int64_t y = t.year - (t.mon <= 2);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t m = t.mon;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = era * 146097 + doe - 719468;
    const int64_t seconds = days * 86400 + t.hour * 3600 + t.min * 60 + t.sec;
    return (seconds + 11644473600LL) * 10000000LL;
}

std::string Thumbprint(const std::string& der)
{
    if (der.empty()) {
        std::fprintf(stderr, "Invalid certificate context.\n");
        return {};
    }
    return CUtils::ToLowerCase(CUtils::StringToHex(KVCrypt::SHA1(der)));
}

bool CanSignDocuments(const kvos::PersonalCertificate& certificate, const mbedtls_x509_crt& crt)
{
    if (certificate.key == kvos::PrivateKeyState::None) {
        std::printf("No private key is associated with this certificate.\n");
        return false;
    }
    if (certificate.key == kvos::PrivateKeyState::Unreadable) {
        std::printf("Error occurred while checking private key: %lu\n",
                    static_cast<unsigned long>(static_cast<unsigned int>(certificate.keyError)));
        return false;
    }
    if (!(crt.ext_types & MBEDTLS_X509_EXT_KEY_USAGE)) {
        std::printf("The certificate does not have a Key Usage extension.\n");
        return true;
    }
    if (crt.key_usage & (MBEDTLS_X509_KU_DIGITAL_SIGNATURE | MBEDTLS_X509_KU_NON_REPUDIATION)) {
        std::printf("The certificate is capable of document signing.\n");
        return true;
    }
    std::printf("The certificate's private key is not suitable for document signing.\n");
    return false;
}

bool Contains(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

// The text after the first "CN=" up to the next comma.
std::wstring IssuerCommonName(const std::wstring& issuer)
{
    const size_t at = issuer.find(L"CN=");
    if (at == std::wstring::npos)
        return {};
    const size_t start = at + 3;
    const size_t comma = issuer.find(L',', start);
    return issuer.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
}

std::string Utf8(const std::wstring& text) { return CUtils::WstringToStringUTF8(text); }

struct Record
{
    CertificateInfo info;
    std::wstring subjectX500;
};

} // namespace

class CertificateManagerWindows::Dialog : public kvos::ui::ListDialogEvents
{
public:
    explicit Dialog(CertificateManagerWindows& manager) : manager_(manager) {}

    bool OnOk(void* dialog, int selectedRow) override
    {
        if (selectedRow < 0) {
            kvos::ui::MessageBox(dialog, "No Selection", "Please select a certificate.", kvos::ui::kStyleWarning);
            return false;
        }
        manager_.selectedIndex_ = selectedRow;
        return true;
    }

private:
    CertificateManagerWindows& manager_;
};

CertificateManager* CertificateManager::Create() { return new CertificateManagerWindows(); }

CertificateManager::~CertificateManager() = default;

CertificateManagerWindows::CertificateManagerWindows() = default;
CertificateManagerWindows::~CertificateManagerWindows() = default;

std::vector<CertificateInfo> CertificateManagerWindows::ListCertificates()
{
    std::vector<Record> records;
    std::vector<kvos::PersonalCertificate> store;
    int error = 0;
    if (!kvos::OpenPersonalCertificates("MY", store, error)) {
        std::fprintf(stderr, "Failed to open certificate store. Error: %d (%s)\n", error, std::strerror(error));
        return {};
    }
    for (kvos::PersonalCertificate& stored : store) {
        auto certificate = std::make_shared<const kvos::PersonalCertificate>(std::move(stored));
        ParsedCertificate parsed(certificate->der);
        if (!parsed.ok()) {
            std::fprintf(stderr, "Failed to retrieve certificate field.\n");
            continue;
        }
        Record r;
        r.info.subjectName = SimpleDisplayName(parsed.crt()).substr(0, 255);
        r.info.canSignDocuments = CanSignDocuments(*certificate, parsed.crt());
        r.info.notAfter = FileTime(parsed.crt().valid_to);
        r.info.notBefore = FileTime(parsed.crt().valid_from);
        r.info.issuer = X500Name(parsed.crt().issuer);
        r.subjectX500 = X500Name(parsed.crt().subject);
        r.info.thumbprint = Thumbprint(certificate->der);
        r.info.certificate = certificate;
        if (r.info.thumbprint.empty()) {
            std::fprintf(stderr, "Failed to calculate thumbprint for certificate.\n");
            continue;
        }
        records.push_back(std::move(r));
    }
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [](const Record& r) { return Contains(r.info.issuer, L"DO_NOT_TRUST"); }),
                  records.end());

    auto postSignum = [](const Record& r) { return r.info.canSignDocuments && Contains(r.info.issuer, L"PostSignum"); };
    auto root = [](const Record& r) { return r.subjectX500 == r.info.issuer || Contains(r.info.issuer, L"Root"); };
    std::stable_sort(records.begin(), records.end(), [&](const Record& a, const Record& b) {
        if (a.info.canSignDocuments != b.info.canSignDocuments)
            return a.info.canSignDocuments;
        if (postSignum(a) != postSignum(b))
            return postSignum(a);
        if (root(a) != root(b))
            return !root(a);
        return a.info.notAfter > b.info.notAfter;
    });

    std::vector<CertificateInfo> list;
    list.reserve(records.size());
    for (Record& r : records)
        list.push_back(std::move(r.info));
    return list;
}

std::string CertificateManagerWindows::FormatDate(int64_t fileTime)
{
    const int64_t seconds = fileTime / 10000000LL - 11644473600LL;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", parts.tm_mon + 1, parts.tm_mday, parts.tm_year + 1900);
    return text;
}

std::string CertificateManagerWindows::SelectCertificate()
{
    std::vector<CertificateInfo> list = ListCertificates();
    if (list.empty()) {
        std::printf("No certificates available for selection.\n");
        return {};
    }
    std::lock_guard<std::mutex> oneDialog(g_dialogLock);
    shownCertificates_ = std::move(list);
    selectedIndex_ = -1;

    kvos::ui::ListDialogSpec spec;
    spec.resourceId = 101;
    spec.caption = kDialogTitle;
    spec.prompt = kDialogTitle;
    spec.font = "Segoe UI";
    spec.fontPoints = 9;
    spec.width = 400;
    spec.height = 300;
    spec.fullRowSelect = true;
    spec.gridLines = true;
    // "Předmět" (subject), "Vystavitel" (issuer), "Platnost do" (valid until).
    spec.columns = {{"P\xC5\x99"
                     "edm\xC4\x9B"
                     "t",
                     150, true},
                    {"Vystavitel", 120, false},
                    {"Platnost do", 100, true},
                    {"Fingerprint", 100, true}};
    for (const CertificateInfo& info : shownCertificates_) {
        const std::wstring issuerName = IssuerCommonName(info.issuer);
        const bool hasCommonName = info.issuer.find(L"CN=") != std::wstring::npos;
        spec.rows.push_back({Utf8(info.subjectName), hasCommonName ? Utf8(issuerName) + "\n" : std::string(),
                             FormatDate(info.notAfter), info.thumbprint});
    }
    Dialog dialog(*this);
    const int result = kvos::ui::RunListDialog(spec, dialog);
    if (result == kvos::ui::kDialogOk && selectedIndex_ >= 0 &&
        selectedIndex_ < static_cast<int>(shownCertificates_.size()))
        return shownCertificates_[selectedIndex_].thumbprint;
    std::printf("No certificate was selected or the operation was canceled.\n");
    return {};
}

std::wstring CertificateManagerWindows::GetCertificateName(const std::string& thumbprint)
{
    for (const CertificateInfo& info : ListCertificates()) {
        if (info.thumbprint != thumbprint || !info.certificate)
            continue;
        ParsedCertificate parsed(info.certificate->der);
        if (parsed.ok()) {
            std::wstring name = SimpleDisplayName(parsed.crt());
            if (!name.empty())
                return name;
        }
        break;
    }
    std::fprintf(stderr, "No matching certificate found for thumbprint: %s\n",
                 Utf8(CUtils::StringUserCPToWstring(thumbprint)).c_str());
    return {};
}
