// One background job at a time on its own thread, with progress, a cooperative
// cancel flag and a result text (empty means success).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qel {

class Task {
public:
    enum State : int32_t { Idle = 0, Running = 1, Done = 2, Failed = 3, Cancelled = 4 };
    using Job = std::function<std::string(Task&)>;

    std::thread worker;
    std::atomic<int32_t> state{Idle};
    std::atomic<bool> cancel{false};
    std::atomic<int64_t> done{0};
    std::atomic<int64_t> total{0};
    std::mutex mutex;
    std::string status;
    std::string result;

    Task() = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task();

    // Refused (false) while a job runs. A result not yet taken is lost.
    bool Start(std::string title, Job job);
    void SetStatus(std::string text);
    std::string Status();
    // -1 when the total is unknown; not clamped.
    float Progress() const;
    // 0 while Idle or Running; otherwise joins, hands out the result once and
    // returns the final state.
    int32_t TakeResult(std::string* out);
};

std::string CopyFileTask(Task& task, const std::string& source, const std::string& destination);

} // namespace qel
