// A scripted HTTP/1.1 server on 127.0.0.1 for tests of downloads and web APIs.
//
//     testkit::HttpServer server;                        // binds a free port, starts serving
//     server.Route("/api/releases", testkit::HttpServer::Json("[{\"tag_name\": \"v1.2.0\"}]"));
//     server.Route("/old", testkit::HttpServer::Redirect("/new"));
//     server.Route("/big.bin", testkit::HttpServer::Pattern(256 << 20));
//     std::string url = server.Url("/api/releases");    // "http://127.0.0.1:<port>/api/releases"
//     ... run the code under test ...
//     EXPECT_EQ(server.Requests().at(0).path, "/api/releases");
//
// Every connection gets one answer and is closed ("Connection: close"). A path
// without a route answers 404. Routes are matched on the whole request target
// first, then on the target without its "?query". Each connection is served on
// its own thread; the destructor raises the stop flag and joins them all, also
// while a route is stalling.
#pragma once

#include "tests/harness/temp_dir.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testkit {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;  // "GET", "HEAD", ...
    std::string path;    // the request target as sent, query included
    HttpHeaders headers; // names as sent
    std::string body;    // when a Content-Length came with it

    // The first header of that name (case-insensitive), or "".
    std::string Header(const std::string& name) const;
};

struct HttpRoute {
    int status = 200;
    HttpHeaders headers;         // sent after Content-Length and Connection
    std::string body;            // sent first
    int64_t patternSize = 0;     // then this many bytes of PatternByte(i), made on the fly
    int64_t trickleBytes = 0;    // > 0: the body goes out in pieces of this size...
    int trickleDelayMs = 0;      // ...with this pause before each piece
    bool stallAfterBody = false; // true: after the bytes above, send nothing more and keep the
                                 // connection open until the client leaves or the server stops
    int64_t announcedSize = -1;  // >= 0: the Content-Length sent instead of the real size
    bool unstatedSize = false;   // true: no Content-Length; the body ends when the connection closes
    bool silent = false;         // true: reads the request, then sends nothing at all (not even a
                                 // status line) until the client leaves or the server stops
};

// Byte i of every pattern body: cheap to make and to check at any offset.
uint8_t PatternByte(int64_t i);
std::string PatternBytes(int64_t offset, size_t count);

class HttpServer {
public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int Port() const { return port; }
    // "http://127.0.0.1:<port>" + path
    std::string Url(const std::string& path) const;

    // Adds or replaces the answer for a path; allowed while serving.
    void Route(const std::string& path, HttpRoute route);

    // Copies of the requests received so far, in order of arrival.
    std::vector<HttpRequest> Requests();
    // Waits until a request for this target has arrived; false after the seconds.
    bool WaitForRequest(const std::string& path, double seconds = kEventWaitSeconds);

    // Ready-made answers.
    static HttpRoute Text(std::string body, int status = 200, std::string contentType = "text/plain");
    static HttpRoute Json(std::string body, int status = 200);
    static HttpRoute Redirect(std::string location, int status = 302);
    static HttpRoute Pattern(int64_t size);
    // Sends the first `sent` bytes of a pattern body that announces `size`, then stalls.
    static HttpRoute Stall(int64_t size, int64_t sent);
    // A pattern body of `size` bytes in pieces of `pieceBytes` with `delayMs` between them.
    static HttpRoute Trickle(int64_t size, int64_t pieceBytes, int delayMs);
    // A pattern body of `size` bytes sent without a Content-Length: it ends when the connection closes.
    static HttpRoute Unsized(int64_t size);
    // Accepts the request and never answers.
    static HttpRoute Silent();

private:
    void AcceptLoop();
    void Serve(int fd);
    bool SendAll(int fd, const char* data, size_t size);
    bool Sleep(int ms);

    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread acceptor;
    std::mutex mutex; // guards routes, requests and connections
    std::map<std::string, HttpRoute> routes;
    std::vector<HttpRequest> requests;
    std::vector<std::thread> connections;
};

} // namespace testkit
