// The page that installs a game from the player's own disc image: found
// images, the file chooser, dropped files, progress and Cancel.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace mirvel {

class App;
struct GameInfo;

// Hands the file chooser's answer to the next frame.
struct PickedImage {
    std::mutex mutex;
    bool open = false;  // the chooser is running
    bool ready = false; // an answer waits to be taken
    int32_t game = -1;
    std::string path; // empty: cancelled
};

PickedImage& GetPickedImage();

void DrawInstallPage(App& app, int g);

// Runs the desktop's file chooser for game g and leaves its answer in
// GetPickedImage(); does nothing while a chooser is open.
void ChooseDiscImage(const GameInfo& game, int g);

// "1.5 GB": bytes / 2^30 with one decimal.
std::string DiscSizeText(uint64_t bytes);

} // namespace mirvel
