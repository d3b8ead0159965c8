// The personal store's file rules over certificates and keys made by openssl:
// where a certificate's key may lie (in its file, beside it as .key, beside it
// as .p12 / .pfx), which key belongs to which certificate, and store order.
#include "os/PersonalCerts.h"
#include "os/CertStores.h"
#include "support/Openssl.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <ostream>
#include <string>
#include <vector>

namespace {

using kvos::PrivateKeyState;

class PersonalCertsTest : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        if (!kvtest::HaveProgram("openssl"))
            GTEST_SKIP() << "openssl is not installed";
        store_ = kvos::CertStoreFolder("MY");
        ASSERT_FALSE(store_.empty());
        ASSERT_TRUE(MakeFolders(store_));
    }

    static bool MakeFolders(const std::string& path)
    {
        for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
            const std::string part = path.substr(0, at);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
            if (at == std::string::npos)
                return true;
        }
    }

    // A self-signed certificate and its key in the work folder:
    // <name>.crt (PEM) and <name>.keypem (PEM, unprotected).
    void MakePair(const std::string& name, const std::string& commonName)
    {
        kvtest::MakeEcCertificate(work_ / (name + ".crt"), work_ / (name + ".keypem"), "/CN=" + commonName, 30);
    }

    std::string Cert(const std::string& name) { return kvtest::ReadFile(work_ / (name + ".crt")); }
    std::string Key(const std::string& name) { return kvtest::ReadFile(work_ / (name + ".keypem")); }

    // The certificate's encoded bytes as openssl writes them.
    std::string Der(const std::string& name)
    {
        const std::string out = work_ / (name + ".der");
        kvtest::Openssl({"x509", "-in", work_ / (name + ".crt"), "-outform", "DER", "-out", out});
        return kvtest::ReadFile(out);
    }

    std::string KeyDer(const std::string& name)
    {
        const std::string out = work_ / (name + ".keyder");
        kvtest::Openssl({"pkey", "-in", work_ / (name + ".keypem"), "-outform", "DER", "-out", out});
        return kvtest::ReadFile(out);
    }

    std::string EncryptedKey(const std::string& name)
    {
        const std::string out = work_ / (name + ".enckey");
        kvtest::Openssl({"pkcs8", "-topk8", "-in", work_ / (name + ".keypem"), "-out", out, "-passout", "pass:s3cret"});
        return kvtest::ReadFile(out);
    }

    std::string Pkcs12(const std::string& name)
    {
        const std::string out = work_ / (name + ".p12out");
        kvtest::ExportPkcs12(work_ / (name + ".crt"), work_ / (name + ".keypem"), out, "s3cret");
        return kvtest::ReadFile(out);
    }

    void Put(const std::string& file, const std::string& bytes) { kvtest::WriteFile(store_ + "/" + file, bytes); }
    std::string InStore(const std::string& file) { return store_ + "/" + file; }

    kvtest::TempDir work_;
    std::string store_;
};

// One certificate "c" in the store and the files that may hold its key.
struct Layout
{
    const char* name;
    const char* certFile; // the certificate's file in the store
    const char* keyFile;  // where its key is expected, "" for none
    PrivateKeyState state;
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

class PersonalCertsLayout : public PersonalCertsTest, public ::testing::WithParamInterface<Layout>
{};

TEST_P(PersonalCertsLayout, KeyStateAndPlace)
{
    const Layout& l = GetParam();
    MakePair("c", "Layout Signer");
    MakePair("other", "Someone Else");
    const std::string name = l.name;
    if (name == "key_block_in_file") {
        Put("c.pem", Cert("c") + Key("c"));
    } else if (name == "key_block_before_certificate") {
        Put("c.pem", Key("c") + Cert("c"));
    } else if (name == "protected_key_block_in_file") {
        Put("c.pem", Cert("c") + EncryptedKey("c"));
    } else if (name == "other_key_block_in_file") {
        Put("c.pem", Cert("c") + Key("other"));
    } else if (name == "pem_key_beside") {
        Put("c.pem", Cert("c"));
        Put("c.key", Key("c"));
    } else if (name == "der_key_beside") {
        Put("c.pem", Cert("c"));
        Put("c.key", KeyDer("c"));
    } else if (name == "protected_key_beside") {
        Put("c.pem", Cert("c"));
        Put("c.key", EncryptedKey("c"));
    } else if (name == "other_key_beside") {
        Put("c.pem", Cert("c"));
        Put("c.key", Key("other"));
    } else if (name == "broken_key_beside") {
        Put("c.pem", Cert("c"));
        Put("c.key", "-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n-----END PRIVATE KEY-----\n");
    } else if (name == "p12_beside") {
        Put("c.pem", Cert("c"));
        Put("c.p12", Pkcs12("c"));
    } else if (name == "pfx_beside") {
        Put("c.pem", Cert("c"));
        Put("c.pfx", Pkcs12("c"));
    } else if (name == "p12_after_other_key") {
        Put("c.pem", Cert("c"));
        Put("c.key", Key("other"));
        Put("c.p12", Pkcs12("c"));
    } else if (name == "der_certificate_with_key_beside") {
        Put("c.cer", Der("c"));
        Put("c.key", Key("c"));
    } else if (name == "key_of_another_name") {
        Put("c.pem", Cert("c"));
        Put("d.key", Key("c"));
        Put("d.p12", Pkcs12("c"));
    } else if (name == "no_key") {
        Put("c.pem", Cert("c"));
    } else {
        FAIL() << "no layout " << name;
    }

    const std::vector<kvos::PersonalCertificate> certs = kvos::PersonalCertificates("MY");
    ASSERT_EQ(certs.size(), 1u);
    EXPECT_EQ(certs[0].der, Der("c"));
    EXPECT_EQ(certs[0].file, InStore(l.certFile));
    EXPECT_EQ(certs[0].key, l.state);
    EXPECT_EQ(certs[0].keyFile, *l.keyFile ? InStore(l.keyFile) : std::string());
    if (l.state == PrivateKeyState::Unreadable)
        EXPECT_NE(certs[0].keyError, 0);
    else
        EXPECT_EQ(certs[0].keyError, 0);
}

const Layout kLayouts[] = {
    {"key_block_in_file", "c.pem", "c.pem", PrivateKeyState::Present},
    {"key_block_before_certificate", "c.pem", "c.pem", PrivateKeyState::Present},
    {"protected_key_block_in_file", "c.pem", "c.pem", PrivateKeyState::Present},
    {"other_key_block_in_file", "c.pem", "", PrivateKeyState::None},
    {"pem_key_beside", "c.pem", "c.key", PrivateKeyState::Present},
    {"der_key_beside", "c.pem", "c.key", PrivateKeyState::Present},
    {"protected_key_beside", "c.pem", "c.key", PrivateKeyState::Present},
    {"other_key_beside", "c.pem", "", PrivateKeyState::None},
    {"broken_key_beside", "c.pem", "c.key", PrivateKeyState::Unreadable},
    {"p12_beside", "c.pem", "c.p12", PrivateKeyState::Present},
    {"pfx_beside", "c.pem", "c.pfx", PrivateKeyState::Present},
    {"p12_after_other_key", "c.pem", "c.p12", PrivateKeyState::Present},
    {"der_certificate_with_key_beside", "c.cer", "c.key", PrivateKeyState::Present},
    {"key_of_another_name", "c.pem", "", PrivateKeyState::None},
    {"no_key", "c.pem", "", PrivateKeyState::None},
};

INSTANTIATE_TEST_SUITE_P(Files, PersonalCertsLayout, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

TEST_F(PersonalCertsTest, StoreOrderAndKeysOfAChainFile)
{
    MakePair("leaf", "Leaf");
    MakePair("ca", "Chain CA");
    MakePair("solo", "Solo");
    // Files by name; in a file, certificates in file order. The key beside
    // the chain file is the second certificate's, so only that one has it.
    Put("b-chain.pem", Cert("leaf") + Cert("ca"));
    Put("b-chain.key", Key("ca"));
    Put("a-solo.crt", Cert("solo") + Key("solo"));
    Put("notes.txt", Cert("solo"));
    Put("c-empty.pem", "no certificate here\n");

    const std::vector<kvos::PersonalCertificate> certs = kvos::PersonalCertificates("MY");
    ASSERT_EQ(certs.size(), 3u);
    EXPECT_EQ(certs[0].der, Der("solo"));
    EXPECT_EQ(certs[0].key, PrivateKeyState::Present);
    EXPECT_EQ(certs[1].der, Der("leaf"));
    EXPECT_EQ(certs[1].file, InStore("b-chain.pem"));
    EXPECT_EQ(certs[1].key, PrivateKeyState::None);
    EXPECT_EQ(certs[2].der, Der("ca"));
    EXPECT_EQ(certs[2].key, PrivateKeyState::Present);
    EXPECT_EQ(certs[2].keyFile, InStore("b-chain.key"));
}

TEST_F(PersonalCertsTest, ProtectedBundleBelongsToTheFirstCertificate)
{
    MakePair("leaf", "Leaf");
    MakePair("ca", "Chain CA");
    Put("chain.pem", Cert("leaf") + Cert("ca"));
    Put("chain.p12", Pkcs12("leaf"));
    const std::vector<kvos::PersonalCertificate> certs = kvos::PersonalCertificates("MY");
    ASSERT_EQ(certs.size(), 2u);
    EXPECT_EQ(certs[0].key, PrivateKeyState::Present);
    EXPECT_EQ(certs[0].keyFile, InStore("chain.p12"));
    EXPECT_EQ(certs[1].key, PrivateKeyState::None);
}

TEST_F(PersonalCertsTest, MissingOrForeignStoreIsEmpty)
{
    EXPECT_TRUE(kvos::PersonalCertificates("CA").empty());
    EXPECT_TRUE(kvos::PersonalCertificates("../MY").empty());
    EXPECT_TRUE(kvos::PersonalCertificates("MY").empty());

    // Opening tells an empty or missing store from one that cannot be read.
    struct Row
    {
        const char* store;
        bool opened;
        int error;
    };
    std::vector<kvos::PersonalCertificate> certs;
    int error = -1;
    for (const Row& row : {Row{"MY", true, 0}, Row{"CA", true, 0}, Row{"../MY", false, EINVAL}}) {
        EXPECT_EQ(kvos::OpenPersonalCertificates(row.store, certs, error), row.opened) << row.store;
        EXPECT_EQ(error, row.error) << row.store;
        EXPECT_TRUE(certs.empty());
    }
    ASSERT_EQ(rmdir(store_.c_str()), 0);
    kvtest::WriteFile(store_, "a file where the folder belongs");
    EXPECT_FALSE(kvos::OpenPersonalCertificates("MY", certs, error));
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_TRUE(kvos::PersonalCertificates("MY").empty());
}

} // namespace
