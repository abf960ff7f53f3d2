#include "toolkit/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_home.h"
#include "toolkit/process.h"
#include "toolkit/text.h"

namespace kelvary {
namespace {

using namespace std::string_literals;

int LoopbackSocket(sockaddr_in& address) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0);
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    return fd;
}

// A plain HTTP/1.1 server on 127.0.0.1 that answers each path with a fixed response, one
// connection at a time, and keeps every request head it received.
class LocalHttpServer {
public:
    struct Response {
        std::string status_line;  // "200 OK"
        std::string headers;      // extra header lines, each ending with "\r\n"
        std::string body;
    };

    LocalHttpServer() {
        sockaddr_in address{};
        listen_fd_ = LoopbackSocket(address);
        port_ = ntohs(address.sin_port);
        EXPECT_EQ(listen(listen_fd_, 16), 0);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LocalHttpServer() {
        // Wakes the accept() of the serving thread, which then ends.
        (void)shutdown(listen_fd_, SHUT_RDWR);
        thread_.join();
        (void)close(listen_fd_);
    }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    void Route(const std::string& path, Response response) {
        const std::lock_guard lock(mutex_);
        routes_[path] = std::move(response);
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<std::string> Requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void Serve() {
        while (true) {
            const int connection = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            Answer(connection);
            (void)close(connection);
        }
    }

    void Answer(int connection) {
        std::string head;
        char chunk[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(connection, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            head.append(chunk, static_cast<std::size_t>(n));
        }
        head.erase(head.find("\r\n\r\n"));
        const std::string path = text::Field(head, " ", 2);

        Response response{"404 Not Found", "", "no route"};
        {
            const std::lock_guard lock(mutex_);
            requests_.push_back(head);
            if (auto it = routes_.find(path); it != routes_.end()) response = it->second;
        }
        const std::string reply = "HTTP/1.1 " + response.status_line + "\r\n" +
                                  "Content-Length: " + std::to_string(response.body.size()) +
                                  "\r\nConnection: close\r\n" + response.headers + "\r\n" +
                                  response.body;
        std::string_view left = reply;
        while (!left.empty()) {
            const ssize_t n = send(connection, left.data(), left.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            left.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    int listen_fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, Response> routes_;
    std::vector<std::string> requests_;
};

// Header lines of a request head, without the request line.
std::map<std::string, std::string> Headers(const std::string& head) {
    std::map<std::string, std::string> headers;
    const std::size_t lines = text::CountOccurrences(head, "\r\n") + 1;
    for (std::size_t i = 2; i <= lines; ++i) {
        const std::string line = text::Field(head, "\r\n", i);
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        headers[line.substr(0, colon)] = text::TrimSpaces(line.substr(colon + 1));
    }
    return headers;
}

TEST(HttpGetTest, SendsTheFixedUserAgentAndNoOtherHeaderOfItsOwn) {
    LocalHttpServer server;
    server.Route("/version.txt", {"200 OK", "", "Kelvary for Linux 1.07\n"});
    EXPECT_EQ(HttpGet(server.Url("/version.txt")), "Kelvary for Linux 1.07\n");

    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(text::Field(requests[0], "\r\n", 1), "GET /version.txt HTTP/1.1");
    const std::map<std::string, std::string> headers = Headers(requests[0]);
    std::set<std::string> names;
    for (const auto& [name, value] : headers) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"Host", "User-Agent", "Accept"}));
    EXPECT_EQ(headers.at("User-Agent"), "Mozilla/5.0 Gecko/41.0 Firefox/41.0");
    EXPECT_EQ(headers.at("Accept"), "*/*");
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
    EXPECT_EQ(Headers(other.Requests()[0]).at("User-Agent"), kHttpUserAgent);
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
    // A bound socket that does not listen: the port is ours, and every connection is refused.
    sockaddr_in address{};
    const int fd = LoopbackSocket(address);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    EXPECT_EQ(HttpGet(url), std::nullopt);
    (void)close(fd);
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
