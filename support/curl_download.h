// Downloads through the host's curl program, into memory or into a file.
// The only road by which a web address reaches another program: addresses must
// start with "http://" or "https://" and hold no blank, control character,
// quote, "$", "\" or backquote.
#pragma once

#include <filesystem>
#include <string>

namespace qel {

class Task;

// Downloads url into out (emptied first). With a task, progress goes to its
// done counter (bytes so far; total stays -1, no size is announced) and raising
// its cancel flag ends curl within a fraction of a second, even on a stalled
// connection ("Cancelled.", out keeps what arrived). Blocks until curl ends.
// Returns an error text, empty on success.
std::string CurlFetch(const std::string& url, std::string& out, Task* task);

// Downloads url with CurlFetch and stores the body at dest, through dest +
// ".part" and a rename. A failed download leaves dest untouched.
std::string CurlDownloadToFile(Task* task, const std::string& url, const std::filesystem::path& dest);

} // namespace qel
