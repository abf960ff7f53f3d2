/*
 * Serves fixed HTTP responses on loopback and records the head of each request. One thread accepts
 * connections and gives each its own thread, which reads the head, records it, looks up the route
 * and sends the response. The mutex guards the routes, recorded requests, abandoned count, open
 * connections and stop flag; one condition variable wakes waiting tests, the other cuts slow
 * bodies short at shutdown. The destructor must end the accepting thread before joining the
 * answers, since that thread adds to them. ParseRequestHead splits a recorded head for inspection.
 */
#include "support/local_http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace kelvary::testing {

namespace {

// A TCP socket bound to an unused port of 127.0.0.1; answers the socket and stores the port.
int BoundLoopbackSocket(int& port) {
    // Close-on-exec keeps programs started by a test from inheriting the socket and holding the
    // port.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0) << "no socket: " << std::strerror(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one; getsockname below tells which.
    address.sin_port = 0;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    EXPECT_EQ(bind(fd, raw, sizeof address), 0) << std::strerror(errno);
    socklen_t length = sizeof address;
    EXPECT_EQ(getsockname(fd, raw, &length), 0) << std::strerror(errno);
    port = ntohs(address.sin_port);
    return fd;
}

std::string LoopbackUrl(int port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

// False when the client went away before all of it was sent.
bool SendAll(int connection, std::string_view data) {
    // send may take only part of the data, so the rest is tried again. Empty data counts as sent.
    while (!data.empty()) {
        // Without MSG_NOSIGNAL, writing to a client that has left would raise SIGPIPE and end the
        // test program.
        const ssize_t n = send(connection, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

LocalHttpServer::LocalHttpServer() {
    listen_fd_ = BoundLoopbackSocket(port_);
    EXPECT_EQ(listen(listen_fd_, 16), 0) << std::strerror(errno);
    // Started last, because Serve uses the listening socket at once.
    thread_ = std::thread([this] { Serve(); });
}

LocalHttpServer::~LocalHttpServer() {
    {
        // Set under the mutex so that a Trickle about to wait cannot miss the notification.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopping_changed_.notify_all();
    // Wakes the accept() of the serving thread, which then ends.
    (void)shutdown(listen_fd_, SHUT_RDWR);
    // Joined before the lists are walked: after this no connection or answer can be added.
    thread_.join();
    {
        // Wakes an answer still waiting for a request head.
        const std::lock_guard lock(mutex_);
        // Shut down but not closed, as closing belongs to the answering thread. The lock is
        // released before the joins because those threads need it to finish.
        for (const int connection : connections_) (void)shutdown(connection, SHUT_RDWR);
    }
    for (std::thread& answer : answering_) answer.join();
    (void)close(listen_fd_);
}

void LocalHttpServer::Route(const std::string& path, Response response) {
    // The path must match the request's exactly, any query included. Routing it again replaces the
    // response for later requests.
    const std::lock_guard lock(mutex_);
    routes_[path] = std::make_shared<const Response>(std::move(response));
}

std::string LocalHttpServer::Url(const std::string& path) const {
    return LoopbackUrl(port_, path);
}

std::vector<std::string> LocalHttpServer::Requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

bool LocalHttpServer::WaitForRequests(std::size_t count) const {
    // Counts from the server's start, not from this call, so it returns at once when enough
    // requests have already come.
    std::unique_lock lock(mutex_);
    return counted_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return requests_.size() >= count; });
}

bool LocalHttpServer::WaitForAbandonedAnswers(int count) const {
    std::unique_lock lock(mutex_);
    return counted_.wait_for(lock, std::chrono::seconds(10), [&] { return abandoned_ >= count; });
}

void LocalHttpServer::Serve() {
    for (;;) {
        const int connection = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            // An interrupted call or a client that left before being accepted is no reason to
            // stop; any other error, such as the one after shutdown, ends the thread.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        const std::lock_guard lock(mutex_);
        // Listed before its thread starts, so the erase at the end always finds it.
        connections_.push_back(connection);
        // Only this thread adds answers, and the destructor joins them after joining it.
        answering_.emplace_back([this, connection] {
            Answer(connection);
            // Erased and closed under one lock, or the destructor could shut down a descriptor
            // number already reused elsewhere.
            const std::lock_guard closing(mutex_);
            std::erase(connections_, connection);
            (void)close(connection);
        });
    }
}

bool LocalHttpServer::Trickle(int connection, const Response& response) {
    for (const char byte : response.body) {
        {
            std::unique_lock lock(mutex_);
            // Waits before each byte, so 5 bytes at 100 ms take at least half a second. True here
            // means the server is stopping; a plain timeout gives false and the byte goes out.
            if (stopping_changed_.wait_for(lock, response.byte_interval,
                                           [this] { return stopping_; })) {
                return false;
            }
        }
        if (!SendAll(connection, std::string_view(&byte, 1))) return false;
    }
    return true;
}

void LocalHttpServer::Answer(int connection) {
    std::string head;
    char chunk[4096];
    // The head may arrive in pieces. A connection that ends before the blank line is not recorded.
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = recv(connection, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        head.append(chunk, static_cast<std::size_t>(n));
    }
    // Cuts the blank line and anything received after it, so the last header line loses its CR LF
    // too.
    head.erase(head.find("\r\n\r\n"));
    const std::string line = head.substr(0, head.find("\r\n"));
    // Takes what lies between the first two spaces: in "GET /feed HTTP/1.1" the path starts at 4
    // and the next space is at 9, giving "/feed".
    const std::size_t path_start = line.find(' ') + 1;
    const std::string path = line.substr(path_start, line.find(' ', path_start) - path_start);

    // Shared rather than copied: a body may be tens of megabytes, and the test may route the
    // path anew while this answer is still being sent.
    std::shared_ptr<const Response> response;
    {
        const std::lock_guard lock(mutex_);
        // Recorded before anything is sent, so a client that has its answer finds its request in
        // Requests().
        requests_.push_back(head);
        if (auto it = routes_.find(path); it != routes_.end()) response = it->second;
    }
    counted_.notify_all();
    if (!response)
        response = std::make_shared<const Response>(Response{"404 Not Found", "", "no route"});
    // Without a length only the closing connection marks the end of the body.
    const std::string length =
        response->send_length ? "Content-Length: " + std::to_string(response->body.size()) + "\r\n"
                              : std::string();
    // Each extra header brings its own CR LF, so the last one added here forms the blank line.
    bool sent = SendAll(connection, "HTTP/1.1 " + response->status_line + "\r\n" + length +
                                        "Connection: close\r\n" + response->headers + "\r\n");
    if (sent) {
        sent = response->byte_interval.count() > 0 ? Trickle(connection, *response)
                                                   : SendAll(connection, response->body);
    }
    // A slow body cut short by the server's own shutdown is counted here as well.
    if (!sent) {
        const std::lock_guard lock(mutex_);
        ++abandoned_;
        counted_.notify_all();
    }
}

std::vector<std::string> RequestHead::Names() const {
    std::vector<std::string> names;
    for (const auto& header : headers) names.push_back(header.first);
    // Sorted so that tests can compare names without depending on the order sent.
    std::sort(names.begin(), names.end());
    return names;
}

std::string RequestHead::Value(const std::string& name) const {
    for (const auto& [header, value] : headers) {
        // The name must match exactly, upper and lower case included.
        if (header == name) return value;
    }
    return "";
}

RequestHead ParseRequestHead(const std::string& head) {
    RequestHead parsed;
    std::size_t start = 0;
    bool first = true;
    // The last line has no CR LF, so its end is the head's size and start then passes it, ending
    // the loop. An empty head still gives one pass, with an empty request line.
    while (start <= head.size()) {
        std::size_t end = head.find("\r\n", start);
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(start, end - start);
        start = end + 2;
        if (first) {
            parsed.request_line = line;
            first = false;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::size_t value = line.find_first_not_of(' ', colon + 1);
        parsed.headers.emplace_back(line.substr(0, colon),
                                    value == std::string::npos ? "" : line.substr(value));
    }
    return parsed;
}

RefusingPort::RefusingPort() : fd_(BoundLoopbackSocket(port_)) {}

RefusingPort::~RefusingPort() {
    (void)close(fd_);
}

std::string RefusingPort::Url(const std::string& path) const {
    return LoopbackUrl(port_, path);
}

}  // namespace kelvary::testing
