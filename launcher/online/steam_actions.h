// The App's Steam tile and chat tile: the start-up check, the label, the
// press, the add-to-Steam job and the poll that turns its result into a toast.
#pragma once

#include "launcher/app/app.h"
#include "support/curl_download.h"

#include <functional>

namespace mirvel {

#ifndef MIRVEL_CHAT_INVITE
#define MIRVEL_CHAT_INVITE "https://discord.gg/mirvel-collection"
#endif
constexpr const char* kChatInviteUrl = MIRVEL_CHAT_INVITE;

struct SteamJobTimings {
    double closeLimitSeconds = 60.0;                       // then "Steam didn't close."
    double pollSeconds = 1.0;                              // between tests whether Steam still runs
    double settleSeconds = 1.5;                            // after Steam is gone, before its files are touched
    qel::FetchLimits artworkLimits = qel::PictureLimits(); // each picture's
    int artworkTotalMs = qel::kPictureSetTotalMs; // all five together, each at most an even share of what is left
    std::function<void(int32_t)> onStage;         // tests: sees every stage as it is set
};

// The add-to-Steam job's body: stages into state, then result, busy cleared
// and ready set, in that order.
void RunAddToSteamJob(App::SteamState& state, const SteamJobTimings& timings);
// The Steam tile's label while a job runs, by stage (clamped to 0..3).
const char* SteamStageLabel(int32_t stage);
// The toast for a finished job.
std::string SteamResultToast(const AddToSteamResult& result);

} // namespace mirvel
