// A game's achievements: its definitions file, the player's unlock file and
// the icons as textures. The launcher only reads these files.
#pragma once

#include "launcher/app/catalogue.h"
#include "launcher/app/texture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirvel {

struct Achievement {
    uint32_t id = 0;
    std::string label;
    std::string description;
    std::string unachievedDescription; // shown instead while locked, when not empty
    int gamerscore = 0;
    bool unlocked = false;
};

struct Achievements {
    bool loaded = false;    // a load ran since the record was last marked stale
    bool fileFound = false; // the definitions file could be read
    std::vector<Achievement> list;
    std::vector<Texture> icons; // one per entry of list; id 0 means no icon
    int unlocked = 0;
    int unlockedScore = 0;
    int totalScore = 0;
};

// The folder holding "achievements.toml" and the icons it names.
std::string AchievementsDir(const GameInfo& game);
// The player's unlock file, named by the disc title ID.
std::string AchievementUnlockPath(const GameInfo& game);

// Replaces out with what the files hold now. Frees the old icons through
// deleteTextureHook first. UI thread only: it makes and frees textures.
void LoadAchievements(const GameInfo& game, Achievements& out, TextureUploadFn upload);

} // namespace mirvel
