// Removal failures for tests that run as root: a mount point cannot be
// removed ("busy") whatever the permissions say.
#pragma once

#include <functional>
#include <string>

namespace testkit {

// Runs body in a child process with a mount namespace of its own, in which
// folder (made when missing) is the mount point of a small empty tmpfs.
// Returns the text body returned; a text starting with "harness: " when the
// child could not be set up.
std::string RunWithBusyFolder(const std::string& folder, const std::function<std::string()>& body);

} // namespace testkit
