// The HTTP client over TLS against openssl s_server, with a test CA made in
// the test in the trusted store, and a wrong CA for the refusal.
#include "ClientTestSupport.h"

#include "Network/HTTPConnector.h"
#include "Network/Socket.h"
#include "os/CertStores.h"

#include <gtest/gtest.h>

#include <string>

using clienttest::ClientTest;

namespace {

class ClientTlsTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        // Only our own stores: no system bundle.
        setenv("KORVEL_SYSTEM_CERTS", "", 1);
        MakeCa("ca");
        MakeCa("wrongca");
        const std::string key = root_ / "server.key";
        const std::string csr = root_ / "server.csr";
        const std::string ext = root_ / "server.ext";
        kvtest::WriteFile(ext, "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        Check({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
               "-out", csr, "-subj", "/CN=localhost"});
        Check({"openssl", "x509", "-req", "-in", csr, "-CA", root_ / "ca.pem", "-CAkey", root_ / "ca.key",
               "-CAcreateserial", "-out", root_ / "server.pem", "-days", "2", "-extfile", ext});
        Network::Socket::Cleanup();
    }
    void TearDown() override
    {
        Network::Socket::Cleanup();
        unsetenv("KORVEL_SYSTEM_CERTS");
        ClientTest::TearDown();
    }
    void MakeCa(const std::string& name)
    {
        Check({"openssl",
               "req",
               "-x509",
               "-newkey",
               "ec",
               "-pkeyopt",
               "ec_paramgen_curve:prime256v1",
               "-nodes",
               "-keyout",
               root_ / (name + ".key"),
               "-out",
               root_ / (name + ".pem"),
               "-days",
               "2",
               "-subj",
               "/CN=Korvel test " + name,
               "-addext",
               "basicConstraints=critical,CA:TRUE",
               "-addext",
               "keyUsage=critical,keyCertSign,cRLSign"});
    }
    static void Check(const std::vector<std::string>& argv)
    {
        auto result = kvtest::Run(argv);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    // openssl s_server answering each GET with its status page.
    std::unique_ptr<kvtest::Peer> StartServer(int& port, int accepts)
    {
        port = kvtest::FreePort();
        auto peer = std::make_unique<kvtest::Peer>(std::vector<std::string>{
            "openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert", root_ / "server.pem",
            "-key", root_ / "server.key", "-www", "-naccept", std::to_string(accepts)});
        if (!peer->ReadUntil("ACCEPT"))
            return nullptr;
        return peer;
    }
};

} // namespace

TEST_F(ClientTlsTest, TrustedTestCa)
{
    ASSERT_TRUE(kvos::CertStoreAdd("ROOT", kvtest::ReadFile(root_ / "ca.pem")));
    int port = 0;
    auto server = StartServer(port, 1);
    ASSERT_TRUE(server);
    HTTPConnector connector(URI("https://localhost:" + std::to_string(port) + "/"), nullptr);
    EXPECT_EQ(connector.GetResponseCode(), 200);
}

TEST_F(ClientTlsTest, WrongCaIsRefused)
{
    ASSERT_TRUE(kvos::CertStoreAdd("ROOT", kvtest::ReadFile(root_ / "wrongca.pem")));
    int port = 0;
    auto server = StartServer(port, 1);
    ASSERT_TRUE(server);
    DefaultSocketFactory factory;
    factory.GetProxy().SetProxyMode(Proxy::Direct);
    HTTPConnector connector(URI("https://localhost:" + std::to_string(port) + "/"), nullptr);
    connector.SetSocketFactory(factory);
    EXPECT_THROW(connector.GetResponseCode(), Network::KVSocketException);
    EXPECT_EQ(factory.GetPoolSize(), 0u) << "a refused connection stayed in the pool";
}
