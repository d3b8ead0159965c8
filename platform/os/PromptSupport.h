#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Plumbing the dialogs of both back-ends share; not exported from the library.
namespace kvos::ui::detail {

// The scripted back-end's state for one kind of dialog: what the test queued
// for the next dialogs, and what every dialog shown looked like.
template <typename Queued, typename Recorded>
class DialogScript
{
public:
    void Queue(Queued item)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.push_back(std::move(item));
    }

    // The oldest queued item, or nothing when the queue is empty.
    std::optional<Queued> Next()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queued_.empty())
            return std::nullopt;
        std::optional<Queued> item = std::move(queued_.front());
        queued_.pop_front();
        return item;
    }

    void Record(Recorded record)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.push_back(std::move(record));
    }

    std::vector<Recorded> Records() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }

    void Reset()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.clear();
        records_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::deque<Queued> queued_;
    std::vector<Recorded> records_;
};

// One line from standard input, only when a person is there to type it.
// Otherwise the prompt is printed followed by noTerminalNote, and nothing is read.
std::optional<std::string> ReadTerminalLine(const std::string& prompt, const char* noTerminalNote);

} // namespace kvos::ui::detail
