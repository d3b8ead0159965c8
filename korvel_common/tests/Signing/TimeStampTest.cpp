// Signatures with an RFC 3161 stamp from a loopback time-stamp server
// (python3 running openssl ts -reply), checked with pdfsig and openssl.
#include "Signing/SignerInterface.h"
#include "SigningTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kvsigntest;

namespace {

const char* const kTsaConfig = "[ tsa ]\n"
                               "default_tsa = tsa_config1\n"
                               "[ tsa_config1 ]\n"
                               "serial = SERIAL\n"
                               "crypto_device = builtin\n"
                               "signer_digest = sha256\n"
                               "default_policy = 1.2.3.4.1\n"
                               "digests = sha1, sha256, sha384, sha512\n"
                               "accuracy = secs:1\n"
                               "ordering = yes\n"
                               "tsa_name = yes\n"
                               "ess_cert_id_chain = no\n"
                               "ess_cert_id_alg = sha256\n";

// The stamp's OID inside the last signature's CMS blob of a PDF.
const char* const kStampCheck =
    "import re, subprocess, sys\n"
    "data = open(sys.argv[1], 'rb').read()\n"
    "blob = bytes.fromhex(re.findall(rb'/Contents\\s*<([0-9A-Fa-f]+)>', data)[-1].decode())\n"
    "n = blob[1] & 0x7f if blob[1] & 0x80 else 0\n"
    "length = int.from_bytes(blob[2:2 + n], 'big') + 2 + n if n else blob[1] + 2\n"
    "out = subprocess.run(['openssl', 'asn1parse', '-inform', 'DER'], input=blob[:length],\n"
    "                     capture_output=True).stdout.decode()\n"
    "print('stamped' if 'id-smime-aa-timeStampToken' in out else 'plain')\n";

class TimeStamps : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        if (!HaveSignerJar() || !HavePython("reportlab"))
            GTEST_SKIP() << "kvsigner.jar or python3-reportlab missing";
        tsa_ = root_ / "tsa";
        CUtils::CreateDirectories(W(tsa_), false);
        const kvtest::ProcessResult r =
            kvtest::Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", tsa_ + "/tsa.key",
                         "-out", tsa_ + "/tsa.pem", "-subj", "/CN=Loopback TSA", "-days", "30", "-addext",
                         "extendedKeyUsage=critical,timeStamping"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string config = kTsaConfig;
        config.replace(config.find("SERIAL"), 6, tsa_ + "/serial");
        kvtest::WriteFile(tsa_ + "/tsa.cnf", config);
        kvtest::WriteFile(tsa_ + "/serial", "01\n");
    }

    void TearDown() override
    {
        if (server_)
            CUtils::CloseProcess(server_);
        kvtest::RootedTest::TearDown();
    }

    std::string StartServer(const std::string& credentials)
    {
        std::vector<std::wstring> args = {W(KORVEL_SOURCE_DIR "/korvel_common/tests/Signing/TimeStampPeer.py"),
                                          W(tsa_)};
        if (!credentials.empty())
            args.push_back(W(credentials));
        EXPECT_EQ(CUtils::CreateProcessKV(W(Python()), args, server_, true), 0);
        for (int i = 0; i < 500 && !kvtest::FileExists(tsa_ + "/port"); ++i)
            CUtils::SleepMs(10);
        return "http://127.0.0.1:" + kvtest::ReadFile(tsa_ + "/port") + "/tsa";
    }

    std::string tsa_;
    void* server_ = nullptr;
};

} // namespace

TEST_F(TimeStamps, SignaturesCarryTheServersStamp)
{
    KVConfigPdfParameters settings;
    settings.tsa = StartServer("stamp:s3cret");
    settings.tsaUser = "stamp";
    settings.tsaPass = "s3cret";
    settings.thumbprint = AddStoreCertificate("Stamped Signer");
    settings.output = root_ / "out";
    CUtils::CreateDirectories(W(settings.output), false);
    const std::string pdf = root_ / "a.pdf";
    MakeQrPdf(pdf, 1, {{1, "stamp-me", 200, 200, 60, 0}});

    SignerInterface signer;
    SignerDummyProgressListener listener;
    std::wstring error;
    ASSERT_TRUE(signer.Sign({W(pdf)}, settings, error, listener)) << U8(error);
    const std::string signedPdf = settings.output + "/a.pdf";
    const std::string sig = kvtest::Run({"pdfsig", signedPdf}).out;
    EXPECT_NE(sig.find("Signature is Valid."), std::string::npos) << sig;
    EXPECT_EQ(kvtest::TrimNewlines(kvtest::Run({Python(), "-c", kStampCheck, signedPdf}).out), "stamped");
    EXPECT_EQ(kvtest::ReadFile(tsa_ + "/requests"),
              "application/timestamp-query Basic " + CUtils::Base64Encode("stamp:s3cret") + "\n");

    // Without a server address the signature has no stamp.
    settings.tsa.clear();
    settings.output = root_ / "plain";
    CUtils::CreateDirectories(W(settings.output), false);
    ASSERT_TRUE(signer.Sign({W(pdf)}, settings, error, listener)) << U8(error);
    EXPECT_EQ(kvtest::TrimNewlines(kvtest::Run({Python(), "-c", kStampCheck, settings.output + "/a.pdf"}).out),
              "plain");
}

TEST_F(TimeStamps, ARefusedStampFailsTheFile)
{
    KVConfigPdfParameters settings;
    settings.tsa = StartServer("stamp:right");
    settings.tsaUser = "stamp";
    settings.tsaPass = "wrong";
    settings.thumbprint = AddStoreCertificate("Refused Signer");
    settings.output = root_ / "out";
    CUtils::CreateDirectories(W(settings.output), false);
    const std::string pdf = root_ / "a.pdf";
    MakeQrPdf(pdf, 1, {});
    SignerInterface signer;
    SignerDummyProgressListener listener;
    std::wstring error;
    EXPECT_FALSE(signer.Sign({W(pdf)}, settings, error, listener));
    ASSERT_EQ(listener.items.size(), 1u);
    EXPECT_EQ(listener.items[0].code, 7);
    EXPECT_EQ(listener.items[0].message, L"Signing error - time-stamp server answered 401");
    EXPECT_FALSE(kvtest::FileExists(settings.output + "/a.pdf"));
}
