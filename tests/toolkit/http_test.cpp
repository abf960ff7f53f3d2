/*
 * Exercises HttpGet and its redirect rule against servers on the local machine, in plain http and
 * over TLS. In the plain cases a test gives a server a route, fetches it, and compares the result
 * and often also the requests the server saw, since an empty optional alone does not tell why a
 * fetch ended. The TLS cases run a small Python server as a child process, with a certificate made
 * on the spot, and talk to it through lines on its output. The last case fetches from inside a
 * separate mount namespace and hands its results back as one string.
 */
#include "toolkit/http.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/local_http_server.h"
#include "support/mount_namespace.h"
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
    // The whole list is compared, so a header added to HttpGet fails here even if its value is
    // harmless.
    EXPECT_EQ(head.Names(), (std::vector<std::string>{"Accept", "Host", "User-Agent"}));
    EXPECT_EQ(head.Value("User-Agent"), "Mozilla/5.0 Gecko/41.0 Firefox/41.0");
    EXPECT_EQ(head.Value("Accept"), "*/*");
}

TEST(HttpGetTest, BodyOfAnyStatusIsReturnedAsBytes) {
    LocalHttpServer server;
    server.Route("/missing", {"404 Not Found", "", "<html>gone</html>"});
    server.Route("/error", {"500 Internal Server Error", "", "oops"});
    // The s suffix makes a std::string of all four bytes. As a plain C string the body would end
    // at the zero byte and the test would compare only "a".
    server.Route("/binary", {"200 OK", "", "a\0b\xFF"s});
    EXPECT_EQ(HttpGet(server.Url("/missing")), "<html>gone</html>");
    EXPECT_EQ(HttpGet(server.Url("/error")), "oops");
    EXPECT_EQ(HttpGet(server.Url("/binary")), "a\0b\xFF"s);
}

TEST(HttpGetTest, EmptyBodyIsAnEmptyValue) {
    LocalHttpServer server;
    server.Route("/empty", {"200 OK", "", ""});
    const std::optional<std::string> body = HttpGet(server.Url("/empty"));
    // An empty body and a failed fetch are different results: the first is a value of length zero,
    // the second is std::nullopt.
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, "");
}

TEST(HttpGetTest, RedirectToHttpIsFollowed) {
    LocalHttpServer server;
    LocalHttpServer other;
    // The header text is passed with its own line end. The target is a second server on another
    // port, so the hop needs a new connection.
    server.Route("/old", {"301 Moved Permanently", "Location: " + other.Url("/new") + "\r\n", ""});
    other.Route("/new", {"200 OK", "", "arrived"});
    EXPECT_EQ(HttpGet(server.Url("/old")), "arrived");
    ASSERT_EQ(other.Requests().size(), 1u);
    EXPECT_EQ(ParseRequestHead(other.Requests()[0]).Value("User-Agent"), kHttpUserAgent);
}

TEST(HttpGetTest, RedirectToAnotherSchemeGivesNothing) {
    LocalHttpServer server;
    server.Route("/to-file", {"302 Found", "Location: file:///etc/passwd\r\n", "moved"});
    // The redirect carries a body of its own, "moved". A refused hop must not fall back to
    // returning it.
    EXPECT_EQ(HttpGet(server.Url("/to-file")), std::nullopt);
    EXPECT_EQ(server.Requests().size(), 1u);
}

// The rule HttpGet asks before every hop; the step down from https also runs end to end, over TLS,
// further below.
TEST(HttpGetTest, RedirectsGoOnlyToHttpOrHttpsAndNeverDownFromHttps) {
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    // Schemes are compared without regard to case, so HTTPS to Http still counts as a step down. A
    // target without a scheme, such as //b.example/v.txt or an empty string, is refused; a
    // relative Location has to be made absolute before this rule is asked.
    const std::vector<Case> cases = {
        {"http://a.example/v.txt", "http://b.example/v.txt", true},
        {"http://a.example/v.txt", "https://b.example/v.txt", true},
        {"https://a.example/v.txt", "https://b.example/v.txt", true},
        {"https://a.example/v.txt", "http://a.example/v.txt", false},
        {"HTTPS://a.example/v.txt", "Http://a.example/v.txt", false},
        {"https://a.example/v.txt", "ftp://a.example/v.txt", false},
        {"http://a.example/v.txt", "file:///etc/passwd", false},
        {"http://a.example/v.txt", "gopher://a.example/", false},
        {"http://a.example/v.txt", "javascript:alert(1)", false},
        {"http://a.example/v.txt", "//b.example/v.txt", false},
        {"http://a.example/v.txt", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RedirectAllowed(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
    }
}

TEST(HttpGetTest, BodyOverTheLimitGivesNothingAnnouncedOrNot) {
    LocalHttpServer server;
    // The default limit is inclusive: 1048576 bytes come back whole, one more gives nothing.
    const std::string mebibyte(1024 * 1024, 'x');
    server.Route("/whole", {"200 OK", "", mebibyte});
    server.Route("/over", {"200 OK", "", mebibyte + "x"});
    // With the last field false the length is not announced, so the limit can only be noticed
    // while the body arrives.
    server.Route("/over-unannounced", {"200 OK", "", mebibyte + "x", {}, false});
    server.Route("/small-limit", {"200 OK", "", "eleven byte"});
    EXPECT_EQ(HttpGet(server.Url("/whole")), mebibyte);
    EXPECT_EQ(HttpGet(server.Url("/over")), std::nullopt);
    EXPECT_EQ(HttpGet(server.Url("/over-unannounced")), std::nullopt);
    // The body is 11 bytes long, so a limit of 10 refuses it and a limit of 11 lets it through.
    EXPECT_EQ(HttpGet(server.Url("/small-limit"), HttpLimits{.max_body = 10}), std::nullopt);
    EXPECT_EQ(HttpGet(server.Url("/small-limit"), HttpLimits{.max_body = 11}), "eleven byte");
}

TEST(HttpGetTest, DeadlineEndsATransferThatIsStillFlowing) {
    LocalHttpServer server;
    LocalHttpServer::Response slow{"200 OK", "", std::string(100, 'x')};
    slow.byte_interval = std::chrono::milliseconds(100);
    server.Route("/slow", slow);
    // Ten seconds of body, and a byte every tenth of a second keeps the connection busy.
    EXPECT_EQ(HttpGet(server.Url("/slow"), HttpLimits{.deadline = std::chrono::seconds(1)}),
              std::nullopt);
    // The empty result does not show that the connection was dropped; the server has to see its
    // answer cut short as well.
    EXPECT_TRUE(server.WaitForAbandonedAnswers(1));
}

TEST(HttpGetTest, CancelEndsATransferThatIsStillFlowing) {
    LocalHttpServer server;
    LocalHttpServer::Response slow{"200 OK", "", std::string(100, 'x')};
    slow.byte_interval = std::chrono::milliseconds(100);
    server.Route("/slow", slow);
    std::atomic<bool> cancel{false};
    // Starts with a value so that std::nullopt at the end can only have come from the worker.
    std::optional<std::string> body = "not yet";
    std::thread worker([&] { body = HttpGet(server.Url("/slow"), {}, &cancel); });
    // Waiting until the request has reached the server makes the flag stop a transfer under way,
    // not one that has yet to start.
    ASSERT_TRUE(server.WaitForRequests(1));
    cancel = true;
    // The worker writes body without a lock, so it may be read only after the join.
    worker.join();
    EXPECT_EQ(body, std::nullopt);
}

TEST(HttpGetTest, OnlyHttpAndHttpsAddressesAreFetched) {
    testing::TempHome home;
    // The file exists and has content, so an empty result comes from the scheme and not from a
    // missing file.
    const std::string file = home.Write("version.txt", "Kelvary for Linux 1.07\n");
    EXPECT_EQ(HttpGet("file://" + file), std::nullopt);
}

TEST(HttpGetTest, RedirectLoopEndsWithNothing) {
    LocalHttpServer server;
    server.Route("/loop", {"302 Found", "Location: /loop\r\n", ""});
    EXPECT_EQ(HttpGet(server.Url("/loop")), std::nullopt);
    const std::size_t requests = server.Requests().size();
    EXPECT_GT(requests, 1u) << "the redirect was not followed at all";
    // Room for the first request and fifty followed redirects.
    EXPECT_LE(requests, 51u);
}

TEST(HttpGetTest, RefusedConnectionGivesNothing) {
    const testing::RefusingPort port;
    // A failed connection looks to the caller just like a refused redirect or an oversized body:
    // std::nullopt, with no reason given.
    EXPECT_EQ(HttpGet(port.Url("/")), std::nullopt);
}

// A self-signed certificate for 127.0.0.1 in the home; its key beside it.
struct LoopbackCertificate {
    // Both members are paths of PEM files, not their contents.
    std::string cert;
    std::string key;
};

// The paths are returned even when openssl fails; the failure is recorded with EXPECT because the
// ASSERT macros need a function returning void. The home must outlive every use of the paths.
LoopbackCertificate MakeLoopbackCertificate(const testing::TempHome& home) {
    LoopbackCertificate made{home.path() + "cert.pem", home.path() + "key.pem"};
    // The name matches, so only trust can make a client refuse it.
    Result<ProcessHandle> openssl = StartProcess(
        "openssl",
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", made.key, "-out", made.cert,
         "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
        "", false);
    EXPECT_TRUE(openssl) << openssl.reason();
    if (openssl) {
        EXPECT_EQ(openssl->Close(), 0);
    }
    return made;
}

TEST(HttpGetTest, UntrustedCertificateGivesNothing) {
    testing::TempHome home;
    const LoopbackCertificate made = MakeLoopbackCertificate(home);

    // Port 0 lets the system pick a free port, which the script prints first. Each print is
    // flushed, since output to a pipe is otherwise held back and the test would wait for the line.
    // The raw string leaves \r\n for Python to interpret.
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
        StartProcess("python3", {"-c", server_script, made.cert, made.key}, "", true);
    ASSERT_TRUE(server) << server.reason();
    const std::optional<std::string> port = server->ReadLine();
    ASSERT_TRUE(port.has_value());

    EXPECT_EQ(HttpGet("https://127.0.0.1:" + *port + "/"), std::nullopt);
    // The second line tells a refused handshake from a connection that failed in some other way.
    const std::optional<std::string> outcome = server->ReadLine();
    ASSERT_TRUE(outcome.has_value());
    // Tests only for the prefix, because the reason printed after it depends on the TLS library.
    EXPECT_EQ(outcome->rfind("refused", 0), 0u) << *outcome;
    EXPECT_EQ(server->Close(), 0);
}

// End to end over real TLS: the test's certificate becomes the only trusted one, in a mount
// namespace of a child of its own (the machine's trust store is never touched), and an https
// server answers, redirects to itself, or redirects down to a plain http server.
TEST(HttpGetTest, HttpsRedirectDownToHttpIsRefusedBeforeThePlainServerIsAsked) {
    testing::TempHome home;
    const LoopbackCertificate made = MakeLoopbackCertificate(home);
    LocalHttpServer plain;
    // Has a real answer ready, so a followed downgrade would show up as "downgraded" in the
    // result.
    plain.Route("/v.txt", {"200 OK", "", "downgraded"});

    // Serves exactly four connections: /v.txt, /same, /v.txt again as the target of /same, and
    // /down. The answers are built after the port is known because /same points back to this
    // server.
    const std::string server_script = R"(
import socket, ssl, sys
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
listener = socket.create_server(("127.0.0.1", 0))
listener.settimeout(20)
port = listener.getsockname()[1]
print(port, flush=True)
answers = {
    "/v.txt": "200 OK\r\nContent-Length: 7\r\n",
    "/same": "302 Found\r\nLocation: https://127.0.0.1:%d/v.txt\r\nContent-Length: 0\r\n" % port,
    "/down": "302 Found\r\nLocation: %s\r\nContent-Length: 0\r\n" % sys.argv[3],
}
for _ in range(4):
    connection, _ = listener.accept()
    tls = context.wrap_socket(connection, server_side=True)
    path = tls.recv(4096).split(b" ")[1].decode()
    body = "trusted" if path == "/v.txt" else ""
    tls.sendall(("HTTP/1.1 " + answers[path] + "Connection: close\r\n\r\n" + body).encode())
    tls.close()
    print("served", path, flush=True)
)";
    Result<ProcessHandle> server = StartProcess(
        "python3", {"-c", server_script, made.cert, made.key, plain.Url("/v.txt")}, "", true);
    ASSERT_TRUE(server) << server.reason();
    const std::optional<std::string> port = server->ReadLine();
    ASSERT_TRUE(port.has_value());
    const std::string https = "https://127.0.0.1:" + *port;

    const testing::NamespaceRun run = testing::RunInMountNamespace([&]() -> std::string {
        // Must come before the first fetch. If it fails, the error text becomes the result and
        // shows up in the comparison of run.text.
        if (mount(made.cert.c_str(), "/etc/ssl/certs/ca-certificates.crt", nullptr, MS_BIND,
                  nullptr) != 0) {
            return std::string("bind mount: ") + std::strerror(errno);
        }
        const auto show = [](const std::optional<std::string>& body) {
            return body ? *body : std::string("nothing");
        };
        // C++ does not fix the order in which these three calls run. That does no harm, as the
        // server chooses its answer by path.
        return show(HttpGet(https + "/v.txt")) + " " + show(HttpGet(https + "/same")) + " " +
               show(HttpGet(https + "/down"));
    });
    EXPECT_TRUE(plain.Requests().empty());
    // The server would still be waiting for its first connection, so it is ended by a signal and
    // its exit status is ignored.
    if (!run.isolated) {
        // Without a namespace the certificate cannot be trusted, and no GET was made.
        std::cerr << "not tested end to end: no mount namespace for the trust store: "
                  << run.why_not << "\n";
        (void)kill(server->pid(), SIGTERM);
        (void)server->Close();
        return;
    }
    // Trusted directly and after a redirect that stays on https; nothing after the one down.
    EXPECT_EQ(run.text, "trusted trusted nothing");
    // Zero also confirms the count of connections: with fewer than four, accept would time out
    // after 20 seconds and the script would end with an error.
    EXPECT_EQ(server->Close(), 0);
}

}  // namespace
}  // namespace kelvary
