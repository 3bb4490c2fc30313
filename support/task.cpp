/*
 * Runs one job at a time on a worker thread that the Task owns. The job receives the Task itself,
 * so it can poll cancel, publish done and total, and update the status text. Start resets the
 * shared counters and flags, then launches the thread. The thread turns any exception into result
 * text, stores the result under the mutex and only then records the final state. TakeResult is the
 * only way back to Idle: it joins the finished worker, copies the result out and resets the state.
 * CopyFileTask is one such job body.
 */
#include "support/task.h"

#include "support/platform.h"

#include <exception>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace qel {

// Cancel is raised before the join, so a job that polls the flag can stop early; the destructor
// still blocks until the worker returns.
Task::~Task() {
    cancel.exchange(true);
    if (worker.joinable()) worker.join();
}

bool Task::Start(std::string title, Job job) {
    if (state.load() == Running) return false;
    // A finished worker whose result was never taken is still joinable, and assigning a new
    // std::thread over a joinable one calls std::terminate.
    if (worker.joinable()) worker.join();
    {
        std::lock_guard<std::mutex> lock(mutex);
        status = std::move(title);
        result.clear();
    }
    // The counters are zeroed before the thread starts, so Progress reports -1 for the new job
    // until it sets a total.
    cancel.exchange(false);
    done.exchange(0);
    total.exchange(0);
    state.exchange(Running);
    // The lambda captures this, so the Task must outlive the worker; the destructor's join keeps
    // that true.
    worker = std::thread([this, job = std::move(job)]() {
        std::string text;
        try {
            text = job(*this);
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
            text = "Unexpected error";
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            result = text;
        }
        // The result is stored before the state changes, so whoever sees the
        // end state finds the final text.
        if (cancel.load())
            state.exchange(Cancelled);
        else if (!text.empty())
            state.exchange(Failed);
        else
            state.exchange(Done);
    });
    return true;
}

void Task::SetStatus(std::string text) {
    std::lock_guard<std::mutex> lock(mutex);
    status = std::move(text);
}

std::string Task::Status() {
    std::lock_guard<std::mutex> lock(mutex);
    return status;
}

float Task::Progress() const {
    int64_t t = total.load();
    // A total of zero or less means unknown. Done is not clamped, so 150 done of a total of 100
    // gives 1.5.
    if (t <= 0) return -1.0f;
    return (float)((double)done.load() / (double)t);
}

int32_t Task::TakeResult(std::string* out) {
    int32_t s = state.load();
    if (s == Idle || s == Running) return 0;
    // The state leaves Running only as the thread's last step, so this join waits at most for the
    // lambda to return.
    if (worker.joinable()) worker.join();
    if (out) {
        std::lock_guard<std::mutex> lock(mutex);
        *out = result;
    }
    state.exchange(Idle);
    return s;
}

std::string CopyFileTask(Task& task, const std::string& source, const std::string& destination) {
    // The copy goes to destination + ".part", and the destination is touched only by the final
    // rename.
    std::string temp = destination + ".part";
    FILE* in = OpenFile(source, "rb");
    if (!in) return "Cannot read " + source;
    FILE* out = OpenFile(temp, "wb");
    if (!out) {
        std::fclose(in);
        return "Cannot write to " + temp;
    }
    int64_t size = FileSize(source);
    std::string error;
    // The buffer holds 8u << 20 = 8,388,608 bytes per chunk.
    std::vector<char> buf(8u << 20);
    int64_t copied = 0;
    // Cancel is checked once per chunk, so a cancel takes effect after at most one more chunk is
    // written.
    while (!task.cancel.load()) {
        size_t n = std::fread(buf.data(), 1, buf.size(), in);
        // A read of zero means end of file or a read error; the ferror check below tells them
        // apart.
        if (n == 0) break;
        if (std::fwrite(buf.data(), 1, n, out) < n) {
            error = "Writing failed: is the disk full?";
            break;
        }
        copied += (int64_t)n;
        task.done.exchange(copied);
        // Total is set only after the first chunk is written, so an empty source leaves Progress
        // at -1.
        task.total.exchange(size);
    }
    if (error.empty() && std::ferror(in)) error = "Reading " + source + " failed";
    std::fclose(in);
    // The flush result is checked on its own because either a failed flush or a failed fclose can
    // mean the data never reached the file.
    bool flushed = std::fflush(out) == 0;
    if (std::fclose(out) != 0 || !flushed) {
        if (error.empty()) error = "Writing failed: is the disk full?";
    }
    // A cancelled copy returns an empty error, but the worker still reports Cancelled because it
    // checks the flag before the text.
    if (!error.empty() || task.cancel.load()) {
        RemoveFile(temp);
        return error;
    }
    if (!RenameFile(temp, destination)) {
        RemoveFile(temp);
        return "Cannot move the copy into place at " + destination;
    }
    return "";
}

} // namespace qel
