// Changing the files of an installed program folder so that a failure at any
// point leaves it as it was: every file is first copied beside its target as
// ".new", then swapped in with the replaced file kept as ".old" until all are
// placed; any failure puts everything back. Also the check of which listed
// files need installing, and the removal of files a new version retired.
#pragma once

#include "support/update/file_list.h"
#include "support/update/updater_config.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace qel {

// Codes: 0 done; 1 an unsafe path, a clash between paths, or a staged copy
// missing or not a regular file; 2 a ".new" copy could not be written; 3 a file
// could not be moved aside or its new copy could not be put in place. 1 to 3
// always mean that everything was undone.
struct InstallResult {
    int32_t code = 0;
    std::string path; // the file concerned; empty on success
};

// The bookkeeping of one InstallFiles call, in memory only.
struct InstallUndo {
    struct Placed {
        std::filesystem::path target;
        bool hasOld = false;
    };
    std::vector<std::filesystem::path> staged;         // ".new" copies, in the order written
    std::vector<std::filesystem::path> createdFolders; // in the order noted, deepest first per file
    std::vector<Placed> placed;
    // Files that stood where the update has a folder, moved to their ".old"
    // name; put back last.
    std::vector<std::filesystem::path> movedAside;
    const std::filesystem::path& installDir;
    std::error_code& error;
    const UpdateLogFn& log;

    // Removes the ".new" copies and the folders made for them when empty, and
    // puts back what was moved aside.
    void RemoveStaged();
    // Takes the placed files out again, restores their ".old" copies, then
    // RemoveStaged.
    void PutBack();
};

// The paths of the list's entries whose installed copy is missing or differs,
// in list order; protected paths are never reported. Files larger than
// hashLimit are judged by their size alone.
std::vector<std::string> CheckFiles(const std::string& installDir, const FileList& list, const ProtectedSet& keep,
                                    uint64_t hashLimit);

std::filesystem::path JoinRelative(const std::filesystem::path& folder, std::string_view relative);

// Installs stagedRoot/path over installDir/path for every path, in order.
InstallResult InstallFiles(const std::string& stagedRoot, const std::string& installDir,
                           const std::vector<std::string>& paths, const UpdateLogFn& log);

// Removes the files the retire list names, the new list does not and spared
// does not contain, but only those still as a listed version left them.
// Returns the paths removed.
std::vector<std::string> RetireFiles(const std::string& installDir, const FileList& retire, const FileList& newList,
                                     const ProtectedSet& spared, const UpdateLogFn& log);

// Removes folder and then its parents while they are empty, never installDir
// itself nor anything outside it.
void RemoveEmptyFolders(const std::filesystem::path& installDir, const std::filesystem::path& folder);

// Removes the ".old" copy of every listed file that has one.
void RemoveOldCopies(const std::string& installDir, const FileList& list);

// Whether the folder that holds path, links resolved, is the install folder or
// lies inside it (realInstall: the install folder's canonical form). A folder
// not made yet counts by its nearest existing parent. Nothing is ever done to
// a path outside, such as one below a link in the install folder.
bool ParentResolvesInside(const std::filesystem::path& installDir, const std::filesystem::path& realInstall,
                          const std::filesystem::path& path);
// The install folder's canonical form (links resolved), or its lexically
// normal form when it does not exist.
std::filesystem::path RealFolder(const std::filesystem::path& installDir);

// Removes a file, a link or a whole folder; errors are ignored.
void RemoveAnyKind(const std::filesystem::path& path);

} // namespace qel
