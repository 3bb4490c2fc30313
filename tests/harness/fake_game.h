// A made-up catalogue row with a slug of its own, so that a test gets fresh
// game folders (saves, backups, game files) and never touches another test's.
#pragma once

#include "launcher/app/catalogue.h"

#include <string>
#include <vector>

namespace testkit {

// Points XDG_DATA_HOME at one temporary folder for the whole test process
// (made on the first call, removed at exit) and returns it. Call it before
// anything asks for mirvel::DataDir, which is read once per process.
// It also puts a curl stand-in on PATH ahead of the system's one: loopback
// addresses reach their test server, any other fails as if offline.
const std::string& DataHome();
// The addresses that stand-in was given in this process, oldest first.
std::vector<std::string> DataHomeCurlAddresses();

class FakeGame {
public:
    // The slug is slugStart followed by a number unique in the process; the
    // start may hold any characters a folder name can.
    explicit FakeGame(const std::string& slugStart = "game", uint32_t titleId = 0x5A5A0101u);
    ~FakeGame();
    FakeGame(const FakeGame&) = delete;
    FakeGame& operator=(const FakeGame&) = delete;

    const mirvel::GameInfo& info() const { return info_; }
    const std::string& slug() const { return slug_; }

private:
    std::string slug_;
    std::string title_;
    mirvel::GameInfo info_;
};

} // namespace testkit
