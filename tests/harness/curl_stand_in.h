// Stand-in curl programs: one that fails as if offline (loopback addresses
// still reach their test server), one that sends every
// https://host/path to http://127.0.0.1:port/host/path and runs the real curl.
// Both append the address they were given (their last argument) to a log.
#pragma once

#include <string>
#include <vector>

namespace testkit {

// Shell script bodies (after "#!/bin/sh"), for LauncherRun::SetStandIn or WriteCurlStandIn.
std::string OfflineCurlBody();
std::string ServerCurlBody(int port);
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
