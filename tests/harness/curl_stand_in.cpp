#include "tests/harness/curl_stand_in.h"

#include "support/platform.h"
#include "tests/harness/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace testkit {

const char* const kSystemCurl = "/usr/bin/curl";

std::string LoopbackOnlyCurl(const std::string& systemCurl, const std::string& arguments) {
    // Only http://127.0.0.1 or http://localhost with an optional port counts:
    // the host part must hold nothing else, so "http://127.0.0.1:1@example.com/"
    // (a user name before a real host) is not loopback.
    return "hostport=\"${url#*://}\"\n"
           "hostport=\"${hostport%%[/?#]*}\"\n"
           "case \"$url\" in http://*)\n"
           "  case \"$hostport\" in *[!0-9A-Za-z.:]*) ;;\n"
           "    127.0.0.1|127.0.0.1:*|localhost|localhost:*) exec " +
           qel::ShellQuote(systemCurl) + " " + arguments +
           " ;;\n"
           "  esac ;;\n"
           "esac\n"
           "host=\"${hostport##*@}\"\n"
           "printf 'curl: (6) Could not resolve host: %s\\n' \"${host%:*}\" >&2\n"
           "exit 6\n";
}

std::string OfflineCurlBody(const std::string& systemCurl) {
    // Loopback test servers (a release server) still answer.
    return "for a in \"$@\"; do url=$a; done\n" + LoopbackOnlyCurl(systemCurl, "\"$@\"");
}

std::string ServerCurlBody(int port, const std::string& systemCurl) {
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
           "for a in \"$@\"; do url=$a; done\n" +
           LoopbackOnlyCurl(systemCurl, "\"$@\"");
}

// One log line per call. With no arguments, $last is empty and an empty line is logged.
std::string LoggedCurlScript(const std::string& log, const std::string& body) {
    return "#!/bin/sh\n"
           "for a in \"$@\"; do last=\"$a\"; done\n"
           "printf '%s\\n' \"$last\" >> '" +
           log + "'\n" + body;
}

// The log sits beside bin, not in it, so it never shadows a program on PATH. An unset PATH is
// saved as an empty text.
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
