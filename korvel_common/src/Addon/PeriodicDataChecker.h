#pragma once

#include "Addon/VersionedItem.h"
#include "Foundation/KorvelExport.h"
#include "Network/URI.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AddonBase;
class HTTPConnector;

// Asks the web service from time to time which catalogue items of the
// project have a newer version, and lets the add-on's listener gather
// details and tell the user. Runs on a thread of its own.
class KORVEL_API PeriodicDataChecker
{
public:
    static constexpr int64_t kEventMinimumAgeMicro = 900000000; // 900 s
    static constexpr int64_t kInfinite = -1;

    PeriodicDataChecker(AddonBase& owner, const URI& address, int periodSeconds);
    // Stops, aborts an exchange and waits for the thread (bounded).
    ~PeriodicDataChecker();
    PeriodicDataChecker(const PeriodicDataChecker&) = delete;
    PeriodicDataChecker& operator=(const PeriodicDataChecker&) = delete;

    // Clears running, aborts a running exchange and wakes the thread.
    void Stop();
    // A project event: checks at once when the last check is 900 s old.
    void RequestCheck();
    void CancelCheckNow();

    // What the thread waits for before its next step: 0 checks now,
    // kInfinite waits for a wake-up, else milliseconds.
    struct WaitInput
    {
        bool checkNow = false;
        int periodSeconds = 0;
        bool addonRunning = false;
        bool hostWindowActive = false;
        int64_t lastCheckMicro = 0;
        int64_t nowMicro = 0;
    };
    static int64_t NextWait(const WaitInput& in);

    // The form fields of a request in their order; empty when no item would be sent.
    using Fields = std::vector<std::pair<std::string, std::string>>;
    static Fields BuildItemsFields(const std::vector<VersionedItem>& items);
    static Fields BuildDetailsFields(const std::vector<VersionedItemDetails>& items);
    // multipart/form-data of the fields, in order; contentType gets the header value.
    static std::string SerializeFields(const Fields& fields, std::string& contentType);
    // The items an answer names; nothing for anything but a 200 JSON object with "items".
    static void ParseAnswer(int status, const std::string& body, std::vector<VersionedItemDetails>& outdated);

    // Tests: the clock in microseconds, and how long the destructor waits.
    static void SetClock(std::function<int64_t()> clock);
    static void SetJoinBoundMs(int ms);

    const URI& GetAddress() const { return address_; }
    int64_t GetLastCheck();
    int GetChecks();

private:
    struct Shared;
    static void Run(std::shared_ptr<Shared> shared);
    static bool PostItems(Shared& s, std::unique_lock<std::mutex>& lock, bool details);

    URI address_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};
