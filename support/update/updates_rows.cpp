/*
 * Draws a settings page's update block once per frame. It first takes finished task results into
 * the shared state, then shows the version and channel rows and one action row, chosen in order: a
 * running update task, a running files task, a pending restart, an installable offer, and
 * otherwise a check button. Buttons start tasks through the update starters, and the next frame
 * reads the state they changed.
 */
#include "support/update/updates_rows.h"

#include "support/platform.h"
#include "support/ui/launcher_window.h"
#include "support/update/update_start.h"
#include "support/version.h"

#include <imgui.h>

#include <cfloat>
#include <cstdio>

namespace qel {

bool IsWebAddress(const std::string& url) { return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0; }

// Takes the finished results of the update and files tasks into the state.
static void TakeResults(UpdatesState& state, const UpdaterConfig& config) {
    // The return value is not needed here, because TakeUpdateResult writes the update task's flags
    // and message into the state itself.
    TakeUpdateResult(state);
    std::string filesText;
    // A nonzero state counts as ended. The task's text only goes to the log, and its message is
    // shown only when files were installed and no other message is showing.
    if (state.filesTask.TakeResult(&filesText) != 0) {
        if (!filesText.empty()) config.Log("files check: " + filesText);
        if (state.filesOutcome.installed && state.message.empty()) state.message = state.filesOutcome.message;
    }
}

// The running task's bar, with a cancel button only for a check or download.
static void UpdateProgress(Ui& ui, Task& task, bool cancellable) {
    float fraction = task.Progress();
    std::string status = task.Status();
    if (status == "Installing the files") cancellable = false; // files are being replaced: no way back now
    char label[200];
    if (fraction >= 0.0f) {
        // With known progress, 0.5 gives the status followed by " 50%".
        std::snprintf(label, sizeof(label), "%s %.0f%%", status.c_str(), (double)(fraction * 100.0f));
    } else {
        std::snprintf(label, sizeof(label), "%s", status.c_str());
        // A negative fraction draws an indeterminate bar, and feeding it the running time keeps
        // the bar moving.
        fraction = -(float)ImGui::GetTime();
    }
    float width = ImGui::GetContentRegionAvail().x;
    // Leaves room for a 120-pixel (scaled) button plus spacing; the button then fills what is left
    // through -FLT_MIN.
    if (cancellable) width -= 120.0f * ui.scale + ImGui::GetStyle().ItemSpacing.x;
    ImGui::ProgressBar(fraction, ImVec2(width, 0), label);
    if (!cancellable) return;
    ImGui::SameLine(0, -1);
    // Greyed out once cancel is set, so a second press does nothing.
    ImGui::BeginDisabled(task.cancel.load());
    if (ImGui::Button("Cancel##update", ImVec2(-FLT_MIN, 0))) task.cancel.store(true);
    ImGui::EndDisabled();
}

void UpdatesRows(Ui& ui, UpdatesState& state, const UpdaterConfig& config, const UpdatesRowOptions& options) {
    TakeResults(state, config);
    // Read once, so the whole frame draws from one view of the tasks even if a worker finishes
    // partway through.
    const bool updateRunning = state.updateTask.state.load() == Task::Running;
    const bool filesRunning = state.filesTask.state.load() == Task::Running;

    std::string version = config.currentVersion;
    // Any pre-release part, such as "1.2.0-beta.3", marks the running build as beta.
    if (!ParseVersion(config.currentVersion).preRelease.empty()) version += "  (beta)";
    ui.InfoRow("Version", version.c_str());

    const char* defaultChannel = options.defaultChannel ? options.defaultChannel : "stable";
    // Without a channel key the channel stays "stable", whatever defaultChannel says.
    std::string channel = options.channelKey ? ui.Store()->Get(options.channelKey, defaultChannel) : "stable";
    // The row appears only when there is both a key and a beta repository. It is locked while an
    // update runs or a restart is pending.
    if (options.channelKey && !config.betaRepo.empty()) {
        ImGui::BeginDisabled(updateRunning || state.restartReady);
        bool picked = ui.ChoiceRow(
            "Update channel",
            "Beta versions are test builds of what is coming next: they can have bugs. Changing channel looks for "
            "that channel's newest version; nothing is installed until you press Install.",
            options.channelKey, defaultChannel, {{"stable", "Stable"}, {"beta", "Beta"}}, 4);
        ImGui::EndDisabled();
        if (picked) {
            // Read again from the store so that the check uses the choice just saved.
            channel = ui.Store()->Get(options.channelKey, defaultChannel);
            StartUpdateCheck(state, config, channel, true);
        }
    }
    if (options.startupCheckKey)
        ui.ToggleRow("Check at startup",
                     "Looks for a new version each time the launcher opens. Nothing is installed "
                     "without asking.",
                     options.startupCheckKey, true, "Off", "On");

    ui.Row("Updates", "Downloads the new version from GitHub, checks it and replaces the port's own files. Your "
                      "installed game, saves and settings stay as they are.");
    if (updateRunning) {
        UpdateProgress(ui, state.updateTask, true);
    } else if (filesRunning) {
        UpdateProgress(ui, state.filesTask, false);
    } else if (state.restartReady) {
        if (ui.AccentButton("Restart now", -FLT_MIN)) {
            if (options.restart) {
                options.restart();
            } else {
                // Settings are saved before the new process starts, so that it reads the current
                // values.
                ui.owner->SaveSettings();
                // After a zip update the running file is the removed old copy:
                // the program in the install folder is started instead.
                if (RestartSelf(config.installDir, config.programName))
                    ui.owner->quitRequested = true;
                else
                    state.message = "Could not restart by itself. Close the launcher and start it again.";
            }
        }
    } else if (state.CanInstall()) {
        const ReleaseInfo& release = *state.offer.release;
        std::string label = "Install version " + release.version;
        std::string pageUrl = release.pageUrl; // the starter below may replace the offer's task state
        if (ui.AccentButton(label.c_str(), -FLT_MIN)) StartUpdateInstall(state, config);
        // Only http or https pages are handed to OpenUrl.
        if (IsWebAddress(pageUrl) && ImGui::Button("What's new", ImVec2(-FLT_MIN, 0))) OpenUrl(pageUrl);
    } else {
        if (ImGui::Button("Check for updates", ImVec2(-FLT_MIN, 0))) StartUpdateCheck(state, config, channel, false);
    }

    if (!state.message.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui.Theme().mutedText);
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(state.message.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
}

} // namespace qel
