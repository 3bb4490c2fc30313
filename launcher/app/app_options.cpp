/*
 * Turns argv into a CommandLine: the AppOptions handed to the App, plus the screenshot path,
 * scripted presses and release-server override that stay with main. Arguments are walked once from
 * index 1; a flag that takes values consumes them only when enough arguments follow, and unknown
 * flags or flags missing their values are skipped without error. A repeated flag overwrites the
 * earlier value, except "--press", whose lists accumulate. Each test mode also forces offline.
 */
#include "launcher/app/app_options.h"

#include <cstdlib>
#include <cstring>

namespace mirvel {

// main fills this from MIRVEL_RELEASE_SERVER first and then from "--release-server", so the
// command line wins.
std::string releaseServer;

// A name's position is the number pushed for it, e.g. "a" becomes 4 and "start" becomes 10.
const char* const kPressNames[11] = {"up", "down", "left", "right", "a", "b", "x", "y", "lb", "rb", "start"};

// strtol reads leading digits only: "12x" gives 12, and text with no digits gives 0.
static int32_t ReadNumber(const char* text) { return (int32_t)std::strtol(text, nullptr, 10); }

// Splits on commas and appends the index of each piece that matches a name exactly, so "a,,up"
// gives 4, 0. Empty or unknown pieces add nothing, and duplicates are kept in order.
static void AddPresses(const std::string& list, std::vector<int>* presses) {
    size_t start = 0;
    while (true) {
        size_t comma = list.find(',', start);
        std::string piece = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        for (int i = 0; i < 11; i++)
            if (piece == kPressNames[i]) presses->push_back(i);
        if (comma == std::string::npos) break;
        // A trailing comma leaves an empty last piece, which matches no name.
        start = comma + 1;
    }
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine cl;
    AppOptions& o = cl.options;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        bool hasValue = i + 1 < argc;
        if (std::strcmp(a, "--view") == 0 && hasValue) {
            o.view = argv[++i];
        } else if (std::strcmp(a, "--hover") == 0 && hasValue) {
            o.hover = ReadNumber(argv[++i]);
        } else if (std::strcmp(a, "--press") == 0 && hasValue) {
            AddPresses(argv[++i], &cl.presses);
        } else if (std::strcmp(a, "--frames") == 0 && hasValue) {
            o.frames = ReadNumber(argv[++i]);
        } else if (std::strcmp(a, "--offline") == 0) {
            o.offline = true;
        } else if (std::strcmp(a, "--screenshot") == 0 && hasValue) {
            cl.screenshotPath = argv[++i];
        } else if (std::strcmp(a, "--test-play") == 0 && hasValue) {
            o.testPlay = ReadNumber(argv[++i]);
            o.offline = true;
        } else if (std::strcmp(a, "--test-install") == 0 && i + 2 < argc) {
            o.testInstall = ReadNumber(argv[++i]);
            o.testInstallPath = argv[++i];
            o.offline = true;
        } else if (std::strcmp(a, "--test-download") == 0 && hasValue) {
            o.testDownload = ReadNumber(argv[++i]);
            o.offline = true;
        } else if (std::strcmp(a, "--release-server") == 0 && hasValue) {
            cl.releaseServer = argv[++i];
            // Kept apart from the string so that an explicit empty value still replaces the
            // environment's server in main.
            cl.releaseServerGiven = true;
        }
    }
    return cl;
}

} // namespace mirvel
