#include "tests/harness/http_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testkit {

//-----------------------------------------------------------------------------
// Pattern bodies
//-----------------------------------------------------------------------------

// A prime period, so that the pattern never lines up with power-of-two chunks.
static const size_t kPatternPeriod = 65521;

// The period twice over, so that any run up to one period is a single copy.
static const std::vector<uint8_t>& PatternTable() {
    // Built once, on first use; a linear congruential generator from a fixed seed supplies one
    // byte per step.
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(kPatternPeriod * 2);
        uint32_t x = 0x9E3779B9u;
        for (size_t i = 0; i < kPatternPeriod; i++) {
            x = x * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of a power-of-two-modulus generator
            // repeat with short periods.
            t[i] = (uint8_t)(x >> 24);
        }
        // With the copy, a read may start anywhere in the first period and run a whole period: at
        // 65520 with n 65521 ends at index 131040, inside the 131042 bytes.
        std::memcpy(t.data() + kPatternPeriod, t.data(), kPatternPeriod);
        return t;
    }();
    return table;
}

// i must not be negative, since % on a negative int64 gives a negative remainder.
uint8_t PatternByte(int64_t i) { return PatternTable()[(size_t)(i % (int64_t)kPatternPeriod)]; }

// One memcpy per period at most: offset 70000, count 100000 copies 65521 bytes from index 4479,
// then 34479 bytes from index 4479 again, because 135521 % 65521 is 4479.
static void FillPattern(char* out, int64_t offset, size_t count) {
    const std::vector<uint8_t>& table = PatternTable();
    while (count > 0) {
        size_t at = (size_t)(offset % (int64_t)kPatternPeriod);
        size_t n = count < kPatternPeriod ? count : kPatternPeriod;
        std::memcpy(out, table.data() + at, n);
        out += n;
        offset += (int64_t)n;
        count -= n;
    }
}

std::string PatternBytes(int64_t offset, size_t count) {
    std::string s(count, '\0');
    FillPattern(s.data(), offset, count);
    return s;
}

//-----------------------------------------------------------------------------
// Requests and routes
//-----------------------------------------------------------------------------

std::string HttpRequest::Header(const std::string& name) const {
    // The first header matching case-insensitively wins; an absent header and an empty value both
    // read as "".
    for (const auto& h : headers)
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
    return "";
}

HttpRoute HttpServer::Text(std::string body, int status, std::string contentType) {
    HttpRoute r;
    r.status = status;
    r.body = std::move(body);
    r.headers.push_back({"Content-Type", std::move(contentType)});
    return r;
}

HttpRoute HttpServer::Json(std::string body, int status) { return Text(std::move(body), status, "application/json"); }

// Only a status and a Location, so the body is empty and Content-Length is 0.
HttpRoute HttpServer::Redirect(std::string location, int status) {
    HttpRoute r;
    r.status = status;
    r.headers.push_back({"Location", std::move(location)});
    return r;
}

// Nothing is stored: Serve generates the size bytes piece by piece.
HttpRoute HttpServer::Pattern(int64_t size) {
    HttpRoute r;
    r.patternSize = size;
    r.headers.push_back({"Content-Type", "application/octet-stream"});
    return r;
}

// Content-Length says size, but only the first sent pattern bytes go out; then the connection
// stays open and silent. Stall(1000, 400) announces 1000 and sends 400.
HttpRoute HttpServer::Stall(int64_t size, int64_t sent) {
    HttpRoute r = Pattern(sent);
    r.announcedSize = size;
    r.stallAfterBody = true;
    return r;
}

// Serve sleeps delayMs before every piece, the first included; pieceBytes of 0 or less falls back
// to 256 KiB pieces.
HttpRoute HttpServer::Trickle(int64_t size, int64_t pieceBytes, int delayMs) {
    HttpRoute r = Pattern(size);
    r.trickleBytes = pieceBytes;
    r.trickleDelayMs = delayMs;
    return r;
}

// Without Content-Length, the client finds the end only when the server shuts its side after the
// body.
HttpRoute HttpServer::Unsized(int64_t size) {
    HttpRoute r = Pattern(size);
    r.unstatedSize = true;
    return r;
}

// The request is recorded but never answered; its input is drained until the client leaves or the
// server stops.
HttpRoute HttpServer::Silent() {
    HttpRoute r;
    r.silent = true;
    return r;
}

// Codes not listed get the generic phrase "Status".
static const char* Reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

//-----------------------------------------------------------------------------
// Server
//-----------------------------------------------------------------------------

HttpServer::HttpServer() {
    // SOCK_CLOEXEC keeps programs the test execs from inheriting the listening socket.
    listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0; // the kernel picks a free port
    socklen_t len = sizeof(addr);
    // On failure no acceptor starts and the error is only printed.
    if (listenFd < 0 || bind(listenFd, (sockaddr*)&addr, sizeof(addr)) != 0 || listen(listenFd, 64) != 0 ||
        getsockname(listenFd, (sockaddr*)&addr, &len) != 0) {
        std::fprintf(stderr, "testkit::HttpServer: cannot listen on 127.0.0.1: %s\n", std::strerror(errno));
        return;
    }
    port = ntohs(addr.sin_port);
    // The thread holds this, so the server must stay in place until the destructor joins it.
    acceptor = std::thread([this] { AcceptLoop(); });
}

// stop comes first so every poll loop ends within about 50 ms; the listening socket closes only
// after the acceptor polling it has been joined.
HttpServer::~HttpServer() {
    stop.store(true);
    if (acceptor.joinable()) acceptor.join();
    // The acceptor has ended: no connection thread is added any more.
    for (std::thread& t : connections)
        if (t.joinable()) t.join();
    if (listenFd >= 0) close(listenFd);
}

// path is appended as is, so it needs its leading slash.
std::string HttpServer::Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

// A connection copies its route under the mutex, so replacing a route affects only requests routed
// later.
void HttpServer::Route(const std::string& path, HttpRoute route) {
    std::lock_guard<std::mutex> lock(mutex);
    routes[path] = std::move(route);
}

// A copy, in recording order; requests whose line could not be parsed are absent.
std::vector<HttpRequest> HttpServer::Requests() {
    std::lock_guard<std::mutex> lock(mutex);
    return requests;
}

// Checks at least once even for zero seconds, then every 5 ms; the path must match exactly, query
// included.
bool HttpServer::WaitForRequest(const std::string& path, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const HttpRequest& r : requests)
                if (r.path == path) return true;
        }
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void HttpServer::AcceptLoop() {
    while (!stop.load()) {
        pollfd p = {listenFd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        // Each accepted socket gets a thread that serves one request and then closes it; the lock
        // guards connections against the destructor.
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(mutex);
        connections.emplace_back([this, fd] {
            Serve(fd);
            close(fd);
        });
    }
}

// Returns false as soon as stop is set, so a trickled body ends early on shutdown.
bool HttpServer::Sleep(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop.load()) {
        if (std::chrono::steady_clock::now() >= until) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

bool HttpServer::SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        if (stop.load()) return false;
        pollfd p = {fd, POLLOUT, 0};
        int ready = poll(&p, 1, 50);
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        // Sends only after POLLOUT and without blocking, so a client that stops reading cannot
        // hold the thread past stop; MSG_NOSIGNAL turns a closed peer into an error instead of
        // SIGPIPE.
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return false; // the client has gone
        }
        data += n;
        size -= (size_t)n;
    }
    return true;
}

// Appends what arrives next; false at the end of the stream, on an error or on stop.
static bool ReadMore(int fd, std::string& in, const std::atomic<bool>& stop) {
    char buffer[16384];
    while (!stop.load()) {
        pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, 50);
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) continue;
        // n of 0 is the peer's orderly close.
        if (n <= 0) return false;
        in.append(buffer, (size_t)n);
        return true;
    }
    return false;
}

void HttpServer::Serve(int fd) {
    std::string in;
    size_t headEnd;
    while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
        // A head still lacking its blank line past 1 MiB, or cut off, drops the connection
        // unanswered and unrecorded.
        if (in.size() > (1u << 20) || !ReadMore(fd, in, stop)) return;
    }

    HttpRequest request;
    std::string head = in.substr(0, headEnd);
    size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    size_t sp1 = first.find(' ');
    size_t sp2 = first.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
    // The request line needs two spaces (method, target, version); otherwise nothing is recorded.
    if (sp1 == std::string::npos || sp2 == std::string::npos) return;
    request.method = first.substr(0, sp1);
    request.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
    // Lines without a colon are skipped; values lose leading spaces and tabs but keep trailing
    // ones.
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(pos, end - pos);
        pos = end + 2;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        size_t valueStart = line.find_first_not_of(" \t", colon + 1);
        request.headers.push_back(
            {line.substr(0, colon), valueStart == std::string::npos ? "" : line.substr(valueStart)});
    }
    std::string contentLength = request.Header("Content-Length");
    // A non-numeric Content-Length reads as 0; Transfer-Encoding is not looked at.
    size_t bodyLength = contentLength.empty() ? 0 : (size_t)std::strtoull(contentLength.c_str(), nullptr, 10);
    // Bytes read past the head already count towards the body; anything beyond bodyLength is
    // dropped.
    while (in.size() - (headEnd + 4) < bodyLength) {
        if (!ReadMore(fd, in, stop)) return;
    }
    request.body = in.substr(headEnd + 4, bodyLength);

    HttpRoute route;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(request);
        auto it = routes.find(request.path);
        // Exact path first, then the path cut at '?', so "/a?x=1" falls back to a route for "/a".
        if (it == routes.end()) it = routes.find(request.path.substr(0, request.path.find('?')));
        if (it != routes.end()) {
            route = it->second;
            found = true;
        }
    }
    if (!found) route = Text("Not found\n", 404);
    if (route.silent) {
        std::string ignored;
        while (ReadMore(fd, ignored, stop)) ignored.clear();
        return;
    }

    // realSize is what goes out; announcedSize, when set, changes only the header.
    int64_t realSize = (int64_t)route.body.size() + route.patternSize;
    int64_t announced = route.announcedSize >= 0 ? route.announcedSize : realSize;
    std::string answer = "HTTP/1.1 " + std::to_string(route.status) + " " + Reason(route.status) + "\r\n";
    if (!route.unstatedSize) answer += "Content-Length: " + std::to_string(announced) + "\r\n";
    answer += "Connection: close\r\n";
    for (const auto& h : route.headers) answer += h.first + ": " + h.second + "\r\n";
    answer += "\r\n";
    if (!SendAll(fd, answer.data(), answer.size())) return;

    // HEAD gets the same headers, Content-Length included, but no body.
    if (request.method != "HEAD") {
        // The buffer holds one piece, so memory stays flat whatever the size.
        int64_t piece = route.trickleBytes > 0 ? route.trickleBytes : (256 << 10);
        std::vector<char> buffer((size_t)piece);
        for (int64_t offset = 0; offset < realSize; offset += piece) {
            if (route.trickleDelayMs > 0 && !Sleep(route.trickleDelayMs)) return;
            size_t n = (size_t)std::min<int64_t>(piece, realSize - offset);
            // Body bytes first, then the pattern counted from its own start.
            size_t fromBody = 0;
            if (offset < (int64_t)route.body.size()) {
                fromBody = std::min(n, route.body.size() - (size_t)offset);
                std::memcpy(buffer.data(), route.body.data() + offset, fromBody);
            }
            // Pattern positions count from the end of the literal body: a 10-byte body takes the
            // first 10 bytes, then pattern position 0 follows.
            if (n > fromBody)
                FillPattern(buffer.data() + fromBody, offset + (int64_t)fromBody - (int64_t)route.body.size(),
                            n - fromBody);
            if (!SendAll(fd, buffer.data(), n)) return;
        }
    }

    if (route.stallAfterBody) {
        // Hold the connection without a byte more until the client leaves.
        std::string ignored;
        while (ReadMore(fd, ignored, stop)) ignored.clear();
        return;
    }
    // Half-closing marks the body's end for unsized routes, while the socket stays readable until
    // the thread closes it.
    shutdown(fd, SHUT_WR);
}

} // namespace testkit
