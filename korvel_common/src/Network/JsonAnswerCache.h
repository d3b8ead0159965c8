#pragma once

#include "Foundation/KorvelExport.h"
#include "Network/URI.h"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

// The compact texts of JSON answers, each kept under the request it answered,
// made at one change count of the data behind them (a host's project change
// count, a section's counter): the same request is answered again with the
// bytes already made for as long as the count stays the same. A new count
// drops every text at once, so none is ever found for data that changed.
// Keeps the newest answers within a number and a total size; any thread.
class KORVEL_API JsonAnswerCache
{
public:
    using Text = std::shared_ptr<const std::string>;

    explicit JsonAnswerCache(size_t maxAnswers = 1024, size_t maxBytes = size_t(64) << 20);

    // The text kept for the request at this count; null when there is none.
    Text Find(const std::string& request, uint64_t count);
    // Keeps the text made at this count (a text larger than the whole room
    // is not kept).
    void Put(const std::string& request, uint64_t count, Text text);
    void Clear();
    size_t Count() const;

    // What tells one request from another: its path and every query
    // parameter with its value (path parameters among them), each part with
    // its length, so no two different requests give the same key.
    static std::string KeyOf(const URI& uri);

private:
    void DropAll();

    mutable std::mutex mutex_;
    size_t maxAnswers_;
    size_t maxBytes_;
    size_t bytes_ = 0;
    uint64_t count_ = 0;
    using Answers = std::list<std::pair<std::string, Text>>; // oldest first
    Answers answers_;
    std::unordered_map<std::string, Answers::iterator> byRequest_;
};
