#include "toolkit/http.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/local_http_server.h"
#include "support/temp_home.h"
#include "toolkit/process.h"

namespace kelvary {
namespace {

using namespace std::string_literals;

using testing::LocalHttpServer;
using testing::ParseRequestHead;
using testing::RequestHead;

TEST(HttpGetTest, SendsTheFixedUserAgentAndNoOtherHeaderOfItsOwn) {
    LocalHttpServer server;
    server.Route("/version.txt", {"200 OK", "", "Kelvary for Linux 1.07\n"});
    EXPECT_EQ(HttpGet(server.Url("/version.txt")), "Kelvary for Linux 1.07\n");

    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const RequestHead head = ParseRequestHead(requests[0]);
    EXPECT_EQ(head.request_line, "GET /version.txt HTTP/1.1");
    EXPECT_EQ(head.Names(), (std::vector<std::string>{"Accept", "Host", "User-Agent"}));
    EXPECT_EQ(head.Value("User-Agent"), "Mozilla/5.0 Gecko/41.0 Firefox/41.0");
    EXPECT_EQ(head.Value("Accept"), "*/*");
}

TEST(HttpGetTest, BodyOfAnyStatusIsReturnedAsBytes) {
    LocalHttpServer server;
    server.Route("/missing", {"404 Not Found", "", "<html>gone</html>"});
    server.Route("/error", {"500 Internal Server Error", "", "oops"});
    server.Route("/binary", {"200 OK", "", "a\0b\xFF"s});
    EXPECT_EQ(HttpGet(server.Url("/missing")), "<html>gone</html>");
    EXPECT_EQ(HttpGet(server.Url("/error")), "oops");
    EXPECT_EQ(HttpGet(server.Url("/binary")), "a\0b\xFF"s);
}

TEST(HttpGetTest, EmptyBodyIsAnEmptyValue) {
    LocalHttpServer server;
    server.Route("/empty", {"200 OK", "", ""});
    const std::optional<std::string> body = HttpGet(server.Url("/empty"));
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, "");
}

TEST(HttpGetTest, RedirectToHttpIsFollowed) {
    LocalHttpServer server;
    LocalHttpServer other;
    server.Route("/old", {"301 Moved Permanently", "Location: " + other.Url("/new") + "\r\n", ""});
    other.Route("/new", {"200 OK", "", "arrived"});
    EXPECT_EQ(HttpGet(server.Url("/old")), "arrived");
    ASSERT_EQ(other.Requests().size(), 1u);
    EXPECT_EQ(ParseRequestHead(other.Requests()[0]).Value("User-Agent"), kHttpUserAgent);
}

TEST(HttpGetTest, RedirectToAnotherSchemeGivesNothing) {
    LocalHttpServer server;
    server.Route("/to-file", {"302 Found", "Location: file:///etc/passwd\r\n", "moved"});
    EXPECT_EQ(HttpGet(server.Url("/to-file")), std::nullopt);
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(HttpGetTest, OnlyHttpAndHttpsAddressesAreFetched) {
    testing::TempHome home;
    const std::string file = home.Write("version.txt", "Kelvary for Linux 1.07\n");
    EXPECT_EQ(HttpGet("file://" + file), std::nullopt);
}

TEST(HttpGetTest, RedirectLoopEndsWithNothing) {
    LocalHttpServer server;
    server.Route("/loop", {"302 Found", "Location: /loop\r\n", ""});
    EXPECT_EQ(HttpGet(server.Url("/loop")), std::nullopt);
    const std::size_t requests = server.Requests().size();
    EXPECT_GT(requests, 1u) << "the redirect was not followed at all";
    EXPECT_LE(requests, 51u);
}

TEST(HttpGetTest, RefusedConnectionGivesNothing) {
    const testing::RefusingPort port;
    EXPECT_EQ(HttpGet(port.Url("/")), std::nullopt);
}

TEST(HttpGetTest, UntrustedCertificateGivesNothing) {
    testing::TempHome home;
    const std::string cert = home.path() + "cert.pem";
    const std::string key = home.path() + "key.pem";
    // The name matches, so only the missing trust can make the client refuse.
    Result<ProcessHandle> openssl = StartProcess(
        "openssl",
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
         "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
        "", false);
    ASSERT_TRUE(openssl) << openssl.reason();
    ASSERT_EQ(openssl->Close(), 0);

    const std::string server_script = R"(
import socket, ssl, sys
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
listener = socket.create_server(("127.0.0.1", 0))
listener.settimeout(60)
print(listener.getsockname()[1], flush=True)
connection, _ = listener.accept()
try:
    tls = context.wrap_socket(connection, server_side=True)
    tls.recv(4096)
    tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\ntrusted")
    print("served", flush=True)
except ssl.SSLError as error:
    print("refused", error.reason, flush=True)
)";
    Result<ProcessHandle> server =
        StartProcess("python3", {"-c", server_script, cert, key}, "", true);
    ASSERT_TRUE(server) << server.reason();
    const std::optional<std::string> port = server->ReadLine();
    ASSERT_TRUE(port.has_value());

    EXPECT_EQ(HttpGet("https://127.0.0.1:" + *port + "/"), std::nullopt);
    const std::optional<std::string> outcome = server->ReadLine();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->rfind("refused", 0), 0u) << *outcome;
    EXPECT_EQ(server->Close(), 0);
}

}  // namespace
}  // namespace kelvary
