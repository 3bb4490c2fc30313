// Stand-in curl programs: one that fails as if offline (loopback addresses
// still reach their test server), one that sends every
// https://host/path to http://127.0.0.1:port/host/path and runs the real curl.
// Both append the address they were given (their last argument) to a log.
// No stand-in hands the real curl anything but a loopback address: any other
// fails in the stand-in itself as curl does for a host it cannot resolve
// (exit 6, "curl: (6) Could not resolve host: HOST" on stderr).
#pragma once

#include <string>
#include <vector>

namespace testkit {

// The system's curl, the one the stand-ins run for loopback addresses.
extern const char* const kSystemCurl;

// Shell script bodies (after "#!/bin/sh"), for LauncherRun::SetStandIn or WriteCurlStandIn.
// systemCurl replaces the real curl (a test of the guard gives a recorder).
std::string OfflineCurlBody(const std::string& systemCurl = kSystemCurl);
std::string ServerCurlBody(int port, const std::string& systemCurl = kSystemCurl);
// The end of a stand-in: with the address in $url, runs `command` (a shell
// text that starts the real curl, e.g. "\"$@\"" after it) only when $url is a
// loopback address; otherwise fails as curl does when it cannot resolve the host.
std::string LoopbackOnlyCurl(const std::string& systemCurl, const std::string& arguments);
// Appends the last argument to `log` before the body.
std::string LoggedCurlScript(const std::string& log, const std::string& body);

// Puts a stand-in curl into its own folder first on PATH for the life of the
// object (in-process tests), restoring PATH after.
class ScopedCurl {
public:
    ScopedCurl(const std::string& folder, const std::string& body);
    ~ScopedCurl();
    ScopedCurl(const ScopedCurl&) = delete;
    ScopedCurl& operator=(const ScopedCurl&) = delete;
    // Addresses given to curl so far, in order.
    std::vector<std::string> Addresses() const;

private:
    std::string log_;
    std::string savedPath_;
};

} // namespace testkit
