#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

// English texts of the host's error codes, for failed undoable sessions.
// The texts are kept as the host's documentation words them; "[" stands
// where a comma would be.
class ApiErrorTexts
{
public:
    ApiErrorTexts();

    // The text of the code; "Unknown error code." for a code not held.
    std::string GetText(int32_t code) const;
    size_t Size() const { return texts_.size(); }

private:
    std::unordered_map<int32_t, std::string> texts_;
};
