#include "tests/harness/curl_stand_in.h"

#include "tests/harness/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace testkit {

std::string OfflineCurlBody() {
    // Loopback test servers (a release server) still answer; anything else
    // fails with curl's own "could not resolve host" exit code.
    return "for a in \"$@\"; do url=$a; done\n"
           "case \"$url\" in http://127.0.0.1:*|http://localhost:*) exec /usr/bin/curl \"$@\" ;; esac\n"
           "exit 6\n";
}

std::string ServerCurlBody(int port) {
    std::string p = std::to_string(port);
    return "n=$#\n"
           "i=0\n"
           "for a in \"$@\"; do\n"
           "  i=$((i+1))\n"
           "  if [ \"$i\" -lt \"$n\" ]; then set -- \"$@\" \"$a\"\n"
           "  else set -- \"$@\" \"$(printf '%s' \"$a\" | sed 's#^https://#http://127.0.0.1:" +
           p +
           "/#')\"; fi\n"
           "done\n"
           "shift \"$n\"\n"
           "exec /usr/bin/curl \"$@\"\n";
}

std::string LoggedCurlScript(const std::string& log, const std::string& body) {
    return "#!/bin/sh\n"
           "for a in \"$@\"; do last=\"$a\"; done\n"
           "printf '%s\\n' \"$last\" >> '" +
           log + "'\n" + body;
}

ScopedCurl::ScopedCurl(const std::string& folder, const std::string& body) {
    std::error_code ec;
    fs::create_directories(folder + "/bin", ec);
    log_ = folder + "/curl-addresses.log";
    WriteFile(folder + "/bin/curl", LoggedCurlScript(log_, body));
    chmod((folder + "/bin/curl").c_str(), 0755);
    const char* old = std::getenv("PATH");
    savedPath_ = old ? old : "";
    setenv("PATH", (folder + "/bin:" + savedPath_).c_str(), 1);
}

ScopedCurl::~ScopedCurl() { setenv("PATH", savedPath_.c_str(), 1); }

std::vector<std::string> ScopedCurl::Addresses() const {
    std::vector<std::string> out;
    if (!Exists(log_)) return out;
    std::istringstream in(ReadFile(log_));
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

} // namespace testkit
