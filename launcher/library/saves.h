// A game's saves: backups made by the host's tar, their listing, restore and
// delete. The changing operations are job bodies for the game's file task.
#pragma once

#include "launcher/app/catalogue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qel {
class Task;
}

namespace mirvel {

struct BackupEntry {
    std::string path;
    std::string label;
    uint64_t size = 0; // all ones when the size cannot be read
};

// The saves folder is a folder and holds something.
bool HasSaves(const GameInfo& game);
// Newest first. UI thread.
std::vector<BackupEntry> ListBackups(const GameInfo& game);
// The label shown for an archive's file name without ".zip".
std::string BackupLabel(const std::string& stem);

// Job bodies: each returns an error text, empty on success.
std::string BackupSaves(qel::Task& task, const GameInfo& game, std::string* archivePath);
std::string RestoreBackup(qel::Task& task, const GameInfo& game, const std::string& archivePath);
std::string DeleteSaves(qel::Task& task, const GameInfo& game);

// Runs the host's tar with the given, already quoted, arguments; its output is
// dropped. -1 when the shell could not run, else tar's exit status.
int RunTar(const std::string& arguments);

} // namespace mirvel
