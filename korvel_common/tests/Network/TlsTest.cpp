#include "Network/Socket.h"
#include "SocketTestPeer.h"
#include "os/CertStores.h"
#include "support/TestSupport.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using Network::KVSocketException;
using Network::Socket;

namespace {

template <typename F>
std::string ThrownText(F&& f)
{
    return kvtest::ThrownText<KVThrowable>(f);
}

// Every test makes its own certificate for localhost (and both loopback
// addresses) with openssl, in its own product root.
class TlsTest : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        certPath_ = root_ / "cert.pem";
        keyPath_ = root_ / "key.pem";
        const auto made =
            kvtest::Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                         "-nodes", "-keyout", keyPath_, "-out", certPath_, "-days", "2", "-subj", "/CN=localhost",
                         "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        cert_ = kvtest::ReadFile(certPath_);
        key_ = kvtest::ReadFile(keyPath_);
        // The trusted chain is built once per process: start each test afresh.
        Socket::Cleanup();
    }

    void TearDown() override
    {
        Socket::Cleanup();
        kvtest::RootedTest::TearDown();
    }

    void StartSecureServer(Socket& server)
    {
        // PEM with its terminating zero counted, as the parsers take it.
        server.CreateSecureServer(0, true, cert_.c_str(), static_cast<int>(cert_.size() + 1), nullptr, 0, key_.c_str(),
                                  static_cast<int>(key_.size() + 1));
        ASSERT_EQ(server.GetState(), Socket::ListeningTls);
    }

    // openssl s_client sends "hello", prints what comes back until we close.
    kvtest::ProcessResult RunClient(const std::string& target, const std::string& input = "hello\n")
    {
        return kvtest::Run({"openssl", "s_client", "-connect", target, "-CAfile", certPath_, "-verify_return_error",
                            "-servername", "localhost", "-quiet"},
                           input);
    }

    static void Exchange(Socket& connection)
    {
        std::string data;
        char buffer[64];
        while (data.find('\n') == std::string::npos) {
            const int64_t n = connection.Receive(buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            data.append(buffer, static_cast<size_t>(n));
        }
        EXPECT_EQ(data, "hello\n");
        connection.Send("world\n", 6);
        connection.Close();
    }

    std::string certPath_, keyPath_, cert_, key_;
};

TEST_F(TlsTest, OurServerAgainstOpensslClient)
{
    Socket server;
    StartSecureServer(server);
    const std::string port = std::to_string(server.GetLocalAddress().GetPort());
    for (const std::string& target : {"127.0.0.1:" + port, "[::1]:" + port}) {
        kvtest::ProcessResult result;
        std::thread client([&] { result = RunClient(target); });
        std::unique_ptr<Socket> accepted(server.Accept());
        EXPECT_EQ(accepted->GetState(), Socket::ConnectedTls);
        EXPECT_TRUE(accepted->IsSecure());
        Exchange(*accepted);
        client.join();
        EXPECT_EQ(result.exitCode, 0) << target << "\n" << result.out << result.err;
        EXPECT_NE(result.out.find("world"), std::string::npos) << target << "\n" << result.out << result.err;
    }
}

// PEM given without its terminating zero is taken too.
TEST_F(TlsTest, ServerTakesPemWithoutTerminatingZero)
{
    Socket server;
    server.CreateSecureServer(0, true, cert_.data(), static_cast<int>(cert_.size()), cert_.data(),
                              static_cast<int>(cert_.size()), key_.data(), static_cast<int>(key_.size()));
    EXPECT_EQ(server.GetState(), Socket::ListeningTls);
    Socket broken;
    EXPECT_EQ(ThrownText([&] { broken.CreateSecureServer(0, true, "junk", 5, nullptr, 0, key_.c_str(), 0); }),
              "failed to parse server cert mbedtls_x509_crt_parse");
}

// A client that connects and says nothing: the handshake gives up after
// its time-out instead of holding the accept thread, and the next client is
// served.
TEST_F(TlsTest, SilentClientDoesNotBlockAccept)
{
    Socket server;
    StartSecureServer(server);
    server.SetHandshakeTimeout(200);
    const int port = server.GetLocalAddress().GetPort();

    Socket silent;
    silent.Connect("127.0.0.1", port);
    EXPECT_EQ(ThrownText([&] { delete server.Accept(); }), "Accepted client handshake failed");

    // Deferred: Accept hands the connection over at once; the handshake runs
    // on another thread.
    Socket silent2;
    silent2.Connect("127.0.0.1", port);
    std::unique_ptr<Socket> pending(server.Accept(true));
    EXPECT_EQ(pending->GetState(), Socket::HandshakePending);
    EXPECT_FALSE(pending->IsConnected());
    EXPECT_THROW(pending->CompleteHandshake(200), KVSocketException);
    EXPECT_TRUE(pending->IsClosed());

    kvtest::ProcessResult result;
    std::thread client([&] { result = RunClient("127.0.0.1:" + std::to_string(port)); });
    std::unique_ptr<Socket> accepted(server.Accept(true));
    std::thread worker([&] {
        accepted->CompleteHandshake(10000);
        EXPECT_EQ(accepted->GetState(), Socket::ConnectedTls);
        Exchange(*accepted);
    });
    worker.join();
    client.join();
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("world"), std::string::npos);
}

class OpensslServer
{
public:
    OpensslServer(const std::string& cert, const std::string& key, int accepts)
        : port_(kvtest::FreePort()), peer_({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port_),
                                            "-cert", cert, "-key", key, "-www", "-naccept", std::to_string(accepts)})
    {
        ready_ = peer_.ReadUntil("ACCEPT");
    }
    int port() const { return port_; }
    bool ready() const { return ready_; }
    kvtest::Peer& peer() { return peer_; }

private:
    int port_;
    kvtest::Peer peer_;
    bool ready_ = false;
};

std::string Fetch(Socket& client)
{
    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    client.GetOutputStream().Write(request.data(), request.size());
    std::string page;
    char buffer[4096];
    for (int64_t n; (n = client.GetInputStream().Read(buffer, sizeof buffer)) > 0;)
        page.append(buffer, static_cast<size_t>(n));
    return page;
}

TEST_F(TlsTest, OurClientAgainstOpensslServer)
{
    ASSERT_TRUE(kvos::CertStoreAdd("ROOT", cert_));
    OpensslServer server(certPath_, keyPath_, 1);
    ASSERT_TRUE(server.ready()) << server.peer().Output();
    Socket client;
    client.Connect("127.0.0.1", server.port());
    client.PerformSSLHandshake("localhost");
    EXPECT_EQ(client.GetState(), Socket::ConnectedTls);
    char info[512];
    EXPECT_EQ(client.GetVerificationInfo(info, sizeof info), 0);
    const std::string page = Fetch(client);
    EXPECT_NE(page.find("HTTP/1.0 200 ok"), std::string::npos) << page;
    EXPECT_TRUE(client.IsClosed());
}

// The trusted chain is every certificate of "CA", "ROOT" and "MY".
TEST_F(TlsTest, EveryTrustStoreCounts)
{
    for (const char* store : {"CA", "MY"}) {
        ASSERT_TRUE(kvos::CertStoreAdd(store, cert_));
        Socket::Cleanup();
        OpensslServer server(certPath_, keyPath_, 1);
        ASSERT_TRUE(server.ready()) << server.peer().Output();
        Socket client;
        client.Connect("127.0.0.1", server.port());
        client.PerformSSLHandshake("localhost");
        EXPECT_EQ(client.GetState(), Socket::ConnectedTls) << store;
        client.Close();
        ASSERT_TRUE(kvos::CertStoreRemove(store, kvos::CertStoreCertificates(store).front()));
    }
}

TEST_F(TlsTest, UntrustedOrMisnamedServerIsRefused)
{
    {
        OpensslServer server(certPath_, keyPath_, 1);
        ASSERT_TRUE(server.ready()) << server.peer().Output();
        Socket client;
        client.Connect("127.0.0.1", server.port());
        EXPECT_EQ(ThrownText([&] { client.PerformSSLHandshake("localhost"); }), "mbedtls handshake failed");
        EXPECT_EQ(client.GetState(), Socket::TlsFailed);
        EXPECT_FALSE(client.IsConnected());
    }
    // Trusted now, but the chain of this process was built without it until
    // Cleanup; then the name must still match.
    ASSERT_TRUE(kvos::CertStoreAdd("ROOT", cert_));
    Socket::Cleanup();
    {
        OpensslServer server(certPath_, keyPath_, 1);
        ASSERT_TRUE(server.ready()) << server.peer().Output();
        Socket client;
        client.Connect("127.0.0.1", server.port());
        EXPECT_EQ(ThrownText([&] { client.PerformSSLHandshake("other.example"); }), "mbedtls handshake failed");
        EXPECT_EQ(client.GetState(), Socket::TlsFailed);
    }
    {
        OpensslServer server(certPath_, keyPath_, 1);
        ASSERT_TRUE(server.ready()) << server.peer().Output();
        Socket client;
        client.Connect("127.0.0.1", server.port());
        client.PerformSSLHandshake("localhost");
        EXPECT_TRUE(client.IsSecure());
    }
}

// Our client and our server speak TLS with each other; the server's
// connection may outlive its listening socket.
TEST_F(TlsTest, OwnClientAndServer)
{
    ASSERT_TRUE(kvos::CertStoreAdd("ROOT", cert_));
    auto server = std::make_unique<Socket>();
    StartSecureServer(*server);
    Socket client;
    client.Connect("::1", server->GetLocalAddress().GetPort());
    std::thread handshake([&] { client.PerformSSLHandshake("localhost"); });
    std::unique_ptr<Socket> accepted(server->Accept());
    handshake.join();
    server.reset();
    ASSERT_TRUE(client.IsSecure());
    client.Send("hello\n", 6);
    char buffer[16];
    EXPECT_EQ(accepted->Receive(buffer, sizeof buffer, 0), 6);
    EXPECT_EQ(accepted->Receive(buffer, sizeof buffer, 100), -2);
    EXPECT_TRUE(accepted->IsConnected());
    // A large message crosses in records.
    const std::string big(300000, 'z');
    std::thread sender([&] { accepted->Send(big.data(), big.size()); });
    std::string got;
    while (got.size() < big.size()) {
        char chunk[8192];
        const int64_t n = client.Receive(chunk, sizeof chunk, 0);
        ASSERT_GT(n, 0);
        got.append(chunk, static_cast<size_t>(n));
    }
    sender.join();
    EXPECT_EQ(got, big);
    accepted->Close(); // sends the close notice
    EXPECT_EQ(client.Receive(buffer, sizeof buffer, 0), 0);
    EXPECT_TRUE(client.IsClosed());
}

} // namespace
