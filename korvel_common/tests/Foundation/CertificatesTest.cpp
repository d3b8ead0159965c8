// The certificate store over real certificates made by openssl in the
// test's own personal store: key usage set and unset, keys beside the
// certificate, in it or protected in PKCS#12, sorting, thumbprints as
// openssl gives them, and the selection dialog.
#include "Crypto/CertificateManager.h"
#include "Utils/CUtils.h"
#include <cmath>

#include "os/CertStores.h"
#include "os/ListDialog.h"
#include "os/UserInterface.h"
#include "support/Openssl.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

enum class KeyPlace
{
    None,
    InFile,
    KeyFile,
    Pkcs12,
    WrongKey,
    BrokenKey
};

struct CertSpec
{
    std::string file;     // name in the store, without extension
    std::string subject;  // openssl -subj form
    std::string issuerCa; // "" for self-signed, else a CA made by MakeCa
    std::string keyUsage; // "" for no key-usage extension
    int days = 30;
    KeyPlace key = KeyPlace::InFile;
};

class CertificatesTest : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        if (!kvtest::HaveProgram("openssl"))
            GTEST_SKIP() << "openssl is not installed";
        store_ = kvos::CertStoreFolder("MY");
        ASSERT_TRUE(CUtils::CreateDirectories(CUtils::StringUTF8ToWstring(store_), false));
        ASSERT_TRUE(CUtils::CreateDirectories(CUtils::StringUTF8ToWstring(work_.path()), false));
        // Queued presses, also when the program runs outside ctest at a terminal.
        kvos::SetBackend(kvos::BackendKind::Scripted);
        kvos::ui::ResetScript();
        kvos::ui::ResetListDialogScript();
    }

    // A certificate authority outside the store (its files in the work folder).
    void MakeCa(const std::string& name, const std::string& subject)
    {
        kvtest::MakeEcCertificate(work_ / (name + ".pem"), work_ / (name + ".key"), subject, 3650);
    }

    // Makes the certificate and puts it with its key into the store; returns
    // the certificate file in the work folder.
    std::string Make(const CertSpec& spec)
    {
        const std::string cert = work_ / (spec.file + ".crt.pem");
        const std::string key = work_ / (spec.file + ".key.pem");
        std::vector<std::string> extra;
        if (!spec.issuerCa.empty())
            extra = {"-CA", work_ / (spec.issuerCa + ".pem"), "-CAkey", work_ / (spec.issuerCa + ".key")};
        if (!spec.keyUsage.empty())
            extra.insert(extra.end(), {"-addext", "keyUsage=" + spec.keyUsage});
        kvtest::MakeEcCertificate(cert, key, spec.subject, spec.days, extra);
        const std::string base = store_ + "/" + spec.file;
        const std::string certText = kvtest::ReadFile(cert);
        switch (spec.key) {
        case KeyPlace::None: kvtest::WriteFile(base + ".pem", certText); break;
        case KeyPlace::InFile: kvtest::WriteFile(base + ".pem", certText + kvtest::ReadFile(key)); break;
        case KeyPlace::KeyFile:
            kvtest::WriteFile(base + ".pem", certText);
            kvtest::WriteFile(base + ".key", kvtest::ReadFile(key));
            break;
        case KeyPlace::Pkcs12:
            kvtest::WriteFile(base + ".pem", certText);
            kvtest::ExportPkcs12(cert, key, base + ".p12", "s3cret");
            break;
        case KeyPlace::WrongKey: {
            kvtest::WriteFile(base + ".pem", certText);
            kvtest::Openssl(
                {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-out", base + ".key"});
            break;
        }
        case KeyPlace::BrokenKey:
            kvtest::WriteFile(base + ".pem", certText);
            kvtest::WriteFile(base + ".key", "-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n-----END PRIVATE KEY-----\n");
            break;
        }
        return cert;
    }

    // The thumbprint as openssl gives it, in our form.
    std::string Fingerprint(const std::string& cert)
    {
        const kvtest::ProcessResult r =
            kvtest::Run({"openssl", "x509", "-in", cert, "-noout", "-fingerprint", "-sha1"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::string hex = r.out.substr(r.out.find('=') + 1);
        hex.erase(std::remove_if(hex.begin(), hex.end(), [](char c) { return c == ':' || c == '\n' || c == '\r'; }),
                  hex.end());
        return CUtils::ToLowerCase(hex);
    }

    std::vector<CertificateInfo> List()
    {
        std::unique_ptr<CertificateManager> manager(CertificateManager::Create());
        ::testing::internal::CaptureStdout();
        std::vector<CertificateInfo> list = manager->ListCertificates();
        lastStdout_ = ::testing::internal::GetCapturedStdout();
        return list;
    }

    static std::vector<std::string> Names(const std::vector<CertificateInfo>& list)
    {
        std::vector<std::string> names;
        for (const auto& info : list)
            names.push_back(CUtils::WstringToStringUTF8(info.subjectName));
        return names;
    }

    kvtest::TempDir work_;
    std::string store_;
    std::string lastStdout_;
};

TEST_F(CertificatesTest, SortedBySigningIssuerRootAndValidity)
{
    MakeCa("ca", "/C=CZ/O=Korvel Test/CN=Test Issuing CA");
    MakeCa("ps", "/C=CZ/O=Ceska posta/CN=PostSignum Qualified CA 4");
    MakeCa("dnt", "/CN=DO_NOT_TRUST Fiddler");
    MakeCa("root", "/C=CZ/CN=Korvel Root CA");
    const std::vector<CertSpec> specs = {
        {"a_short", "/CN=Signer Short", "ca", "digitalSignature", 100, KeyPlace::KeyFile},
        {"b_long", "/CN=Signer Long", "ca", "digitalSignature", 400, KeyPlace::Pkcs12},
        {"c_postsignum", "/CN=Signer PostSignum", "ps", "nonRepudiation", 50, KeyPlace::InFile},
        {"d_nousage", "/CN=No Usage", "ca", "", 10, KeyPlace::InFile},
        {"e_encipher", "/CN=Encipher Only", "ca", "keyEncipherment", 300, KeyPlace::InFile},
        {"f_nokey", "/CN=Without Key", "ca", "digitalSignature", 200, KeyPlace::None},
        {"g_selfsigned", "/CN=Self Signed", "", "digitalSignature", 900, KeyPlace::InFile},
        {"h_untrusted", "/CN=Intercepted", "dnt", "digitalSignature", 999, KeyPlace::InFile},
        {"i_wrongkey", "/CN=Wrong Key", "ca", "digitalSignature", 150, KeyPlace::WrongKey},
        // An issuer named "Root" counts as a root certificate, however long it is valid.
        {"j_underroot", "/CN=Under Root", "root", "digitalSignature", 800, KeyPlace::InFile},
        {"k_underroot_long", "/CN=Under Root Long", "root", "digitalSignature", 5000, KeyPlace::InFile},
    };
    std::map<std::string, std::string> fingerprints;
    for (const CertSpec& spec : specs)
        fingerprints[spec.subject.substr(4)] = Fingerprint(Make(spec));

    const std::vector<CertificateInfo> list = List();
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Signer PostSignum", "Signer Long", "Signer Short", "No Usage",
                                                     "Under Root Long", "Self Signed", "Under Root", "Encipher Only",
                                                     "Without Key", "Wrong Key"}));
    for (const CertificateInfo& info : list) {
        const std::string name = CUtils::WstringToStringUTF8(info.subjectName);
        EXPECT_EQ(info.thumbprint, fingerprints[name]) << name;
        EXPECT_EQ(info.thumbprint.size(), 40u);
        EXPECT_LT(info.notBefore, info.notAfter);
        ASSERT_TRUE(info.certificate);
    }
    EXPECT_TRUE(list[0].canSignDocuments);
    EXPECT_EQ(list[0].issuer, L"CN=PostSignum Qualified CA 4, O=Ceska posta, C=CZ");
    EXPECT_EQ(list[1].issuer, L"CN=Test Issuing CA, O=Korvel Test, C=CZ");
    EXPECT_TRUE(list[3].canSignDocuments); // no key-usage extension
    EXPECT_FALSE(list[7].canSignDocuments);
    EXPECT_FALSE(list[8].canSignDocuments);
    EXPECT_FALSE(list[9].canSignDocuments);
    EXPECT_NE(lastStdout_.find("The certificate does not have a Key Usage extension.\n"), std::string::npos);
    EXPECT_NE(lastStdout_.find("The certificate's private key is not suitable for document signing.\n"),
              std::string::npos);
    EXPECT_NE(lastStdout_.find("No private key is associated with this certificate.\n"), std::string::npos);
    EXPECT_NE(lastStdout_.find("The certificate is capable of document signing.\n"), std::string::npos);
}

TEST_F(CertificatesTest, KeyThatCannotBeReadMeansNoSigning)
{
    MakeCa("ca", "/CN=Test Issuing CA");
    Make({"broken", "/CN=Broken Key", "ca", "digitalSignature", 30, KeyPlace::BrokenKey});
    const std::vector<CertificateInfo> list = List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(list[0].canSignDocuments);
    EXPECT_NE(lastStdout_.find("Error occurred while checking private key: "), std::string::npos);
}

TEST_F(CertificatesTest, OnlyUntrustedIssuerListsNothing)
{
    MakeCa("dnt", "/CN=DO_NOT_TRUST_FiddlerRoot");
    Make({"x", "/CN=Intercepted", "dnt", "digitalSignature", 30, KeyPlace::InFile});
    EXPECT_TRUE(List().empty());

    std::unique_ptr<CertificateManager> manager(CertificateManager::Create());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(manager->SelectCertificate(), "");
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("No certificates available for selection."),
              std::string::npos);
    EXPECT_TRUE(kvos::ui::ListDialogRecords().empty());
}

// A personal store that cannot be opened lists nothing and says why on the
// standard error stream; a store that is merely empty says nothing.
TEST_F(CertificatesTest, UnreadableStoreIsReported)
{
    std::unique_ptr<CertificateManager> manager(CertificateManager::Create());
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(manager->ListCertificates().empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    Make({"one", "/CN=Signer", "", "digitalSignature", 30, KeyPlace::InFile});
    ASSERT_EQ(List().size(), 1u);

    struct Case
    {
        const char* name;
        int error;
    };
    std::vector<Case> cases = {{"not a folder", ENOTDIR}};
    if (geteuid() != 0)
        cases.push_back({"no access", EACCES}); // root reads any folder
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string moved = store_ + ".moved";
        if (c.error == ENOTDIR) {
            ASSERT_EQ(rename(store_.c_str(), moved.c_str()), 0);
            kvtest::WriteFile(store_, "not a folder");
        } else {
            ASSERT_EQ(chmod(store_.c_str(), 0), 0);
        }
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(manager->ListCertificates().empty());
        EXPECT_EQ(manager->SelectCertificate(), "");
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(err.find("Failed to open certificate store. Error: " + std::to_string(c.error) + " (" +
                           std::strerror(c.error) + ")\n"),
                  0u)
            << err;
        EXPECT_NE(out.find("No certificates available for selection."), std::string::npos);
        if (c.error == ENOTDIR) {
            std::remove(store_.c_str());
            ASSERT_EQ(rename(moved.c_str(), store_.c_str()), 0);
        } else {
            chmod(store_.c_str(), 0755);
        }
        EXPECT_EQ(List().size(), 1u) << "readable again";
    }
}

TEST_F(CertificatesTest, NameByExactThumbprint)
{
    const std::string cert = Make({"only", "/O=Org Without Common Name/C=CZ", "", "", 30, KeyPlace::InFile});
    const std::string thumbprint = Fingerprint(cert);
    std::unique_ptr<CertificateManager> manager(CertificateManager::Create());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(manager->GetCertificateName(thumbprint), L"Org Without Common Name");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(manager->GetCertificateName(CUtils::ToUpperCase(thumbprint)), L"");
    EXPECT_EQ(manager->GetCertificateName("00"), L"");
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("No matching certificate found for thumbprint: " + CUtils::ToUpperCase(thumbprint)),
              std::string::npos);
}

TEST_F(CertificatesTest, SelectionDialog)
{
    MakeCa("ca", "/C=CZ/O=Korvel Test/CN=Test Issuing CA");
    // Valid until 31 December 2030 (UTC), whenever the test runs before then.
    std::tm end{};
    end.tm_year = 2030 - 1900;
    end.tm_mon = 11;
    end.tm_mday = 31;
    end.tm_hour = 12;
    // Rounded, so that now + days lands within 12 hours of that noon at any time of day.
    const int64_t days = std::llround(
        static_cast<double>(static_cast<int64_t>(timegm(&end)) - static_cast<int64_t>(std::time(nullptr))) / 86400.0);
    ASSERT_GT(days, 0);
    const std::string first =
        Make({"one", "/CN=First Signer", "ca", "digitalSignature", static_cast<int>(days), KeyPlace::InFile});
    const std::string second = Make({"two", "/CN=Second Signer", "ca", "digitalSignature", 30, KeyPlace::InFile});

    // OK with nothing selected warns and keeps the dialog; then row 1.
    kvos::ui::QueueListDialog({{true, -1}, {true, 1}});
    std::unique_ptr<CertificateManager> manager(CertificateManager::Create());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(manager->SelectCertificate(), Fingerprint(second));
    ::testing::internal::GetCapturedStdout();

    const std::vector<kvos::ui::BoxRecord> boxes = kvos::ui::Records();
    const std::vector<kvos::ui::ListDialogRecord> dialogs = kvos::ui::ListDialogRecords();
    ASSERT_EQ(dialogs.size(), 1u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "No Selection");
    EXPECT_EQ(boxes[0].text, "Please select a certificate.");
    EXPECT_EQ(boxes[0].icon, kvos::ui::Icon::Warning);
    EXPECT_EQ(boxes[0].owner, dialogs[0].handle);

    const kvos::ui::ListDialogSpec& spec = dialogs[0].spec;
    EXPECT_EQ(spec.resourceId, 101);
    EXPECT_EQ(spec.caption, "Select a certificate for signing");
    EXPECT_TRUE(spec.fullRowSelect && spec.gridLines);
    ASSERT_EQ(spec.columns.size(), 4u);
    EXPECT_EQ(spec.columns[0].title, "P\xC5\x99"
                                     "edm\xC4\x9B"
                                     "t");
    EXPECT_EQ(spec.columns[1].title, "Vystavitel");
    EXPECT_EQ(spec.columns[2].title, "Platnost do");
    EXPECT_EQ(spec.columns[3].title, "Fingerprint");
    EXPECT_FALSE(spec.columns[1].fitContents);
    ASSERT_EQ(spec.rows.size(), 2u);
    EXPECT_EQ(spec.rows[0],
              (std::vector<std::string>{"First Signer", "Test Issuing CA\n", "12/31/2030", Fingerprint(first)}));
    EXPECT_EQ(spec.rows[1][0], "Second Signer");
    EXPECT_EQ(dialogs[0].result, kvos::ui::kDialogOk);
}

TEST_F(CertificatesTest, CancelledSelectionGivesNothing)
{
    Make({"one", "/O=Org Signer", "", "digitalSignature", 30, KeyPlace::InFile});
    kvos::ui::QueueListDialog({{false, 0}});
    std::unique_ptr<CertificateManager> manager(CertificateManager::Create());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(manager->SelectCertificate(), "");
    EXPECT_NE(
        ::testing::internal::GetCapturedStdout().find("No certificate was selected or the operation was canceled."),
        std::string::npos);
    ASSERT_EQ(kvos::ui::ListDialogRecords().size(), 1u);
    EXPECT_EQ(kvos::ui::ListDialogRecords()[0].result, kvos::ui::kDialogCancel);
    // An issuer without a common name leaves the issuer column empty.
    EXPECT_EQ(kvos::ui::ListDialogRecords()[0].spec.rows[0][1], "");
}

} // namespace
