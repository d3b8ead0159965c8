/*
 * Keeps answer texts in a list in insertion order, with a hash map from request key to list node.
 * Find and Put both compare the caller's count with the stored one and empty the cache when they
 * differ. Lookups leave the order alone, so eviction goes by age, not use.
 */
#include "Network/JsonAnswerCache.h"

#include <iterator>

JsonAnswerCache::JsonAnswerCache(size_t maxAnswers, size_t maxBytes) : maxAnswers_(maxAnswers), maxBytes_(maxBytes) {}

// The caller holds mutex_, which is not recursive.
void JsonAnswerCache::DropAll()
{
    answers_.clear();
    byRequest_.clear();
    bytes_ = 0;
}

JsonAnswerCache::Text JsonAnswerCache::Find(const std::string& request, uint64_t count)
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (count != count_) {
        DropAll();
        count_ = count;
        return nullptr;
    }
    const auto found = byRequest_.find(request);
    return found == byRequest_.end() ? nullptr : found->second->second;
}

void JsonAnswerCache::Put(const std::string& request, uint64_t count, Text text)
{
    if (!text)
        return;
    std::lock_guard<std::mutex> hold(mutex_);
    if (count != count_) {
        DropAll();
        count_ = count;
    }
    const auto found = byRequest_.find(request);
    if (found != byRequest_.end()) {
        bytes_ -= found->second->second->size();
        answers_.erase(found->second);
        byRequest_.erase(found);
    }
    // Tested after the old entry is gone, so a refused text still removes its predecessor.
    if (text->size() > maxBytes_ || maxAnswers_ == 0)
        return;
    // With maxBytes_ 100, 90 held and 20 arriving, the oldest go until at most 80 remain.
    while (!answers_.empty() && (answers_.size() >= maxAnswers_ || bytes_ + text->size() > maxBytes_)) {
        bytes_ -= answers_.front().second->size();
        // The key is read from the front node, so the node must go last.
        byRequest_.erase(answers_.front().first);
        answers_.pop_front();
    }
    bytes_ += text->size();
    answers_.emplace_back(request, std::move(text));
    byRequest_.emplace(request, std::prev(answers_.end()));
}

void JsonAnswerCache::Clear()
{
    std::lock_guard<std::mutex> hold(mutex_);
    DropAll();
}

size_t JsonAnswerCache::Count() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return answers_.size();
}

std::string JsonAnswerCache::KeyOf(const URI& uri)
{
    std::string key;
    // The characters as they are (a conversion could make two texts one).
    auto part = [&key](const std::wstring& text) {
        // The length counts wchar_t units: "ab", "c" starts 2:ab, while "a", "bc" starts 1:a.
        key += std::to_string(text.size());
        key += ':';
        key.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    };
    part(uri.GetLocalPart());
    for (const auto& [name, value] : uri.GetParameters()) {
        part(name);
        part(value);
    }
    return key;
}
