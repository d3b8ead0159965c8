#include "os/CertStores.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class CertStoresTest : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        if (const char* old = std::getenv("KORVEL_SYSTEM_CERTS")) {
            hadSystem_ = true;
            oldSystem_ = old;
        }
        unsetenv("KORVEL_SYSTEM_CERTS");
    }
    void TearDown() override
    {
        if (hadSystem_)
            setenv("KORVEL_SYSTEM_CERTS", oldSystem_.c_str(), 1);
        else
            unsetenv("KORVEL_SYSTEM_CERTS");
        kvtest::RootedTest::TearDown();
    }

    // A certificate made by openssl: its PEM text and DER bytes.
    void Make(const std::string& name, std::string& pem, std::string& der)
    {
        const std::string pemPath = root_ / (name + ".pem"), derPath = root_ / (name + ".der");
        ASSERT_EQ(kvtest::Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                               "-nodes", "-keyout", root_ / (name + ".key"), "-out", pemPath, "-days", "1", "-subj",
                               "/CN=" + name})
                      .exitCode,
                  0);
        ASSERT_EQ(kvtest::Run({"openssl", "x509", "-in", pemPath, "-outform", "DER", "-out", derPath}).exitCode, 0);
        pem = kvtest::ReadFile(pemPath);
        der = kvtest::ReadFile(derPath);
    }

    bool hadSystem_ = false;
    std::string oldSystem_;
};

TEST_F(CertStoresTest, AddListRemove)
{
    std::string pem, der, pem2, der2;
    Make("one", pem, der);
    Make("two", pem2, der2);
    EXPECT_TRUE(kvos::CertStoreCertificates("MY").empty());
    ASSERT_TRUE(kvos::CertStoreAdd("MY", pem));
    ASSERT_TRUE(kvos::CertStoreAdd("MY", pem));  // the same certificate once
    ASSERT_TRUE(kvos::CertStoreAdd("MY", der2)); // DER is taken too
    auto listed = kvos::CertStoreCertificates("MY");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE((listed[0] == der && listed[1] == der2) || (listed[0] == der2 && listed[1] == der));

    // The file is named by the SHA-1 thumbprint, as openssl computes it.
    const auto print = kvtest::Run({"openssl", "x509", "-in", root_ / "one.pem", "-noout", "-fingerprint", "-sha1"});
    std::string thumb = print.out.substr(print.out.find('=') + 1);
    std::string hex;
    for (const char c : thumb)
        if (c != ':' && c != '\n')
            hex += c;
    EXPECT_TRUE(kvtest::FileExists(kvos::CertStoreFolder("MY") + "/" + hex + ".pem"));
    // openssl reads the stored file back.
    EXPECT_EQ(
        kvtest::Run({"openssl", "x509", "-in", kvos::CertStoreFolder("MY") + "/" + hex + ".pem", "-noout"}).exitCode,
        0);

    EXPECT_TRUE(kvos::CertStoreRemove("MY", der));
    EXPECT_FALSE(kvos::CertStoreRemove("MY", der));
    listed = kvos::CertStoreCertificates("MY");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], der2);
    EXPECT_TRUE(kvos::CertStoreCertificates("CA").empty());
}

TEST_F(CertStoresTest, RefusesJunkAndBadStoreNames)
{
    std::string pem, der;
    Make("one", pem, der);
    EXPECT_FALSE(kvos::CertStoreAdd("MY", "not a certificate"));
    EXPECT_FALSE(kvos::CertStoreAdd("MY", der.substr(0, der.size() / 2)));
    EXPECT_FALSE(kvos::CertStoreAdd("../escape", pem));
    EXPECT_EQ(kvos::CertStoreFolder("a/b"), "");
    EXPECT_TRUE(kvos::CertStoreCertificates("..").empty());
}

TEST_F(CertStoresTest, FilesPlacedByHandMayHoldSeveralCertificates)
{
    std::string pem, der, pem2, der2;
    Make("one", pem, der);
    Make("two", pem2, der2);
    const std::string folder = kvos::CertStoreFolder("CA");
    ASSERT_EQ(kvtest::Run({"mkdir", "-p", folder}).exitCode, 0);
    kvtest::WriteFile(folder + "/bundle.crt", pem + "junk between\n" + pem2);
    kvtest::WriteFile(folder + "/notes.txt", pem); // not a certificate file name
    const auto listed = kvos::CertStoreCertificates("CA");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], der);
    EXPECT_EQ(listed[1], der2);
}

TEST_F(CertStoresTest, RootIncludesTheSystemBundle)
{
    std::string pem, der;
    Make("one", pem, der);
    ASSERT_TRUE(kvos::CertStoreAdd("ROOT", pem));

    setenv("KORVEL_SYSTEM_CERTS", "", 1);
    EXPECT_EQ(kvos::CertStoreCertificates("ROOT").size(), 1u);

    std::string pem2, der2;
    Make("two", pem2, der2);
    setenv("KORVEL_SYSTEM_CERTS", (root_ / "two.pem").c_str(), 1);
    auto listed = kvos::CertStoreCertificates("ROOT");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], der); // the store's own first, then the system's
    EXPECT_EQ(listed[1], der2);
    EXPECT_EQ(kvos::CertStoreCertificates("MY").size(), 0u); // only ROOT has the bundle

    unsetenv("KORVEL_SYSTEM_CERTS");
    const std::string bundle = kvtest::ReadFile("/etc/ssl/certs/ca-certificates.crt");
    if (bundle.empty())
        GTEST_SKIP() << "no system bundle on this machine";
    size_t count = 0;
    for (size_t at = 0; (at = bundle.find("-----BEGIN CERTIFICATE-----", at)) != std::string::npos; ++at)
        ++count;
    EXPECT_EQ(kvos::CertStoreCertificates("ROOT").size(), count + 1);
}

} // namespace
