#pragma once
// Real HTTP on the loopback interface for tests: a small server that answers each path with a
// fixed response and keeps every request head it received, and a port that refuses connections.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelvary::testing {

// A plain HTTP/1.1 server on 127.0.0.1, serving each connection on a thread of its own, so a
// request is seen (and counted) even while another connection is still being answered. A path
// without a route is answered "404 Not Found".
class LocalHttpServer {
public:
    struct Response {
        std::string status_line;  // "200 OK"
        std::string headers;      // extra header lines, each ending with "\r\n"
        std::string body;
        // Non-zero: the head goes out at once, then the body one byte per interval, as a slow or
        // hostile server sends it. The server stops when the client goes away or the server ends.
        std::chrono::milliseconds byte_interval{0};
        // Off: no Content-Length, the body ends where the connection closes.
        bool send_length = true;
    };

    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    void Route(const std::string& path, Response response);
    std::string Url(const std::string& path) const;
    // The heads of the requests received so far (request line and header lines, separated by
    // CR LF, without the blank line that ends them), oldest first.
    std::vector<std::string> Requests() const;
    // Waits until that many requests have arrived; false when they have not after ten seconds.
    bool WaitForRequests(std::size_t count) const;
    // Waits until that many answers have ended with the client gone before the whole body was
    // sent; false when they have not after ten seconds (a client that does not let go).
    bool WaitForAbandonedAnswers(int count) const;

private:
    void Serve();
    void Answer(int connection);
    // Sends the body a byte at a time; false when the client went away or the server is ending.
    bool Trickle(int connection, const Response& response);

    int listen_fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable stopping_changed_;
    mutable std::condition_variable counted_;  // a request arrived or an answer was abandoned
    bool stopping_ = false;
    std::map<std::string, std::shared_ptr<const Response>> routes_;
    std::vector<std::string> requests_;
    int abandoned_ = 0;
    std::vector<int> connections_;  // open ones, shut down when the server ends
    std::vector<std::thread> answering_;
};

// A request head taken apart.
struct RequestHead {
    std::string request_line;                                  // "GET /path HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  // name and value, in sent order

    // Every header name, sorted; a header sent twice is named twice.
    std::vector<std::string> Names() const;
    // The value of the first header of that name; empty when there is none.
    std::string Value(const std::string& name) const;
};

RequestHead ParseRequestHead(const std::string& head);

// A loopback port that is bound but never listens: every connection to it is refused at once.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::string Url(const std::string& path) const;

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace kelvary::testing
