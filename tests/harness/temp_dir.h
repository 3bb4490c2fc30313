// A temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <string>

namespace testkit {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
// Writes bytes to path, making its parent folders. Fails the test on error.
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

} // namespace testkit
