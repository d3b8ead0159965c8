#include "Addon/PeriodicDataChecker.h"

#include "Addon/AddonBase.h"
#include "Foundation/CKVLogger.h"
#include "Foundation/KVException.h"
#include "Network/FormWriter.h"
#include "Network/HTTPConnector.h"
#include "Utils/CUtils.h"
#include "Utils/JsonUtils.h"

#include <chrono>

namespace {

const char* const kFile = "src/Addon/PeriodicDataChecker";

std::mutex clockLock;
std::function<int64_t()> clockSource;
std::atomic<int> joinBoundMs{300000};

int64_t Now()
{
    std::lock_guard<std::mutex> hold(clockLock);
    return clockSource ? clockSource() : CUtils::GetCurrentTimeMicro();
}

} // namespace

struct PeriodicDataChecker::Shared
{
    AddonBase* owner;
    URI address;
    int period;
    std::mutex mutex;
    std::condition_variable condition;
    bool running = true;
    bool finished = false;
    HTTPConnector* connection = nullptr;
    int64_t lastCheck = 0;
    bool checkNow = false;
    int checks = 0;
    std::vector<VersionedItem> items;
    std::vector<VersionedItemDetails> outdated;
};

void PeriodicDataChecker::SetClock(std::function<int64_t()> clock)
{
    std::lock_guard<std::mutex> hold(clockLock);
    clockSource = std::move(clock);
}

void PeriodicDataChecker::SetJoinBoundMs(int ms) { joinBoundMs = ms; }

PeriodicDataChecker::PeriodicDataChecker(AddonBase& owner, const URI& address, int periodSeconds)
    : address_(address), shared_(std::make_shared<Shared>())
{
    shared_->owner = &owner;
    shared_->address = address;
    shared_->period = periodSeconds;
    // The thread keeps the shared state alive, so a thread left behind at
    // the stop still finds it when it wakes.
    thread_ = std::thread(&PeriodicDataChecker::Run, shared_);
}

PeriodicDataChecker::~PeriodicDataChecker()
{
    Stop();
    std::unique_lock<std::mutex> lock(shared_->mutex);
    const bool ended = shared_->condition.wait_for(lock, std::chrono::milliseconds(joinBoundMs.load()),
                                                   [&] { return shared_->finished; });
    lock.unlock();
    if (ended) {
        thread_.join();
    } else {
        // Never killed: it ends at its next wake-up and touches nothing of ours.
        CKVLogger::Log(true, kFile, __LINE__, __func__,
                       TFormatPackage("Periodic data checker did not end in time; left to end by itself"));
        thread_.detach();
    }
}

void PeriodicDataChecker::Stop()
{
    std::lock_guard<std::mutex> hold(shared_->mutex);
    shared_->running = false;
    if (shared_->connection)
        shared_->connection->Terminate();
    shared_->condition.notify_all();
}

void PeriodicDataChecker::RequestCheck()
{
    std::lock_guard<std::mutex> hold(shared_->mutex);
    if (Now() >= shared_->lastCheck + kEventMinimumAgeMicro) {
        shared_->checkNow = true;
        shared_->condition.notify_all();
    }
}

void PeriodicDataChecker::CancelCheckNow()
{
    std::lock_guard<std::mutex> hold(shared_->mutex);
    shared_->checkNow = false;
}

int64_t PeriodicDataChecker::GetLastCheck()
{
    std::lock_guard<std::mutex> hold(shared_->mutex);
    return shared_->lastCheck;
}

int PeriodicDataChecker::GetChecks()
{
    std::lock_guard<std::mutex> hold(shared_->mutex);
    return shared_->checks;
}

int64_t PeriodicDataChecker::NextWait(const WaitInput& in)
{
    if (in.checkNow)
        return 0;
    if (in.periodSeconds <= 0 || in.addonRunning)
        return kInfinite;
    const int64_t remaining =
        (in.lastCheckMicro + static_cast<int64_t>(in.periodSeconds) * 1000000 - in.nowMicro) / 1000;
    if (remaining <= 0)
        return in.hostWindowActive ? 0 : 1000;
    return remaining < 100 ? 1000 : remaining;
}

void PeriodicDataChecker::Run(std::shared_ptr<Shared> shared)
{
    Shared& s = *shared;
    std::unique_lock<std::mutex> lock(s.mutex);
    while (s.running) {
        if (!s.checkNow) {
            WaitInput in;
            in.periodSeconds = s.period;
            in.lastCheckMicro = s.lastCheck;
            in.nowMicro = Now();
            if (s.period > 0) {
                lock.unlock();
                // The browser test takes the bridge's mutex: never under ours.
                in.addonRunning = s.owner->IsAddonRunning();
                in.hostWindowActive = s.owner->IsProjectFocused();
                lock.lock();
                if (!s.running)
                    break;
                if (s.checkNow)
                    continue;
            }
            const int64_t wait = NextWait(in);
            if (wait == kInfinite) {
                s.condition.wait(lock);
                continue;
            }
            if (wait > 0) {
                s.condition.wait_for(lock, std::chrono::milliseconds(wait));
                continue;
            }
        }
        s.checkNow = false;
        lock.unlock();
        std::vector<VersionedItem> gathered = s.items;
        s.owner->GatherVersionedItems(gathered);
        lock.lock();
        if (!s.running)
            break;
        s.items = gathered;
        if (!s.items.empty() && PostItems(s, lock, false)) {
            std::vector<VersionedItemDetails> outdated = s.outdated;
            lock.unlock();
            s.owner->GatherOutdatedItemsDetails(outdated);
            lock.lock();
            if (!s.running)
                break;
            s.outdated = outdated;
            if (PostItems(s, lock, true)) {
                outdated = s.outdated;
                lock.unlock();
                s.owner->ReportOutdatedVersionedItems(outdated);
                lock.lock();
            }
        }
        s.lastCheck = Now();
        ++s.checks;
        s.condition.notify_all();
    }
    s.finished = true;
    s.condition.notify_all();
}

PeriodicDataChecker::Fields PeriodicDataChecker::BuildItemsFields(const std::vector<VersionedItem>& items)
{
    Fields fields;
    int index = 0;
    for (const VersionedItem& item : items) {
        const std::string prefix = "items[" + std::to_string(index++);
        fields.emplace_back(prefix + "][name]", CUtils::WstringToStringUTF8(item.name));
        fields.emplace_back(prefix + "][internal_id]", item.internal_id);
        fields.emplace_back(prefix + "][guid]", item.guid);
        const char* type = AttributeTypeToString(item.type);
        fields.emplace_back(prefix + "][type]", type ? type : "");
        fields.emplace_back(prefix + "][version]", item.version);
    }
    return fields;
}

PeriodicDataChecker::Fields PeriodicDataChecker::BuildDetailsFields(const std::vector<VersionedItemDetails>& items)
{
    Fields fields;
    int index = 0;
    for (const VersionedItemDetails& item : items) {
        // Written the styled way, null is "null" and a line end: too short.
        std::string details = JsonUtils::Compact(item.details);
        if (item.details.isNull())
            details = "null\n";
        if (details.size() < 10)
            continue;
        const std::string prefix = "items[" + std::to_string(index++);
        fields.emplace_back(prefix + "][details]", details);
        fields.emplace_back(prefix + "][internal_id]", item.internal_id);
        fields.emplace_back(prefix + "][name]", CUtils::WstringToStringUTF8(item.name));
        fields.emplace_back(prefix + "][guid]", item.guid);
        const char* type = AttributeTypeToString(item.type);
        fields.emplace_back(prefix + "][type]", type ? type : "");
    }
    return fields;
}

std::string PeriodicDataChecker::SerializeFields(const Fields& fields, std::string& contentType)
{
    FormWriter form(FormWriter::Form::Multipart);
    for (const auto& [name, value] : fields)
        form.Add(CUtils::StringUTF8ToWstring(name), value);
    return form.Finish(contentType);
}

void PeriodicDataChecker::ParseAnswer(int status, const std::string& body, std::vector<VersionedItemDetails>& outdated)
{
    outdated.clear();
    if (status != 200)
        return;
    Json::Value answer;
    JsonUtils::ParseSettings settings;
    settings.collectComments = false;
    if (!JsonUtils::Parse(body, answer, nullptr, settings) || !answer.isObject() || !answer.isMember("items"))
        return;
    const Json::Value& items = answer["items"];
    if (!items.isArray() && !items.isObject())
        return;
    auto text = [](const Json::Value& e, const char* key) {
        const Json::Value& v = e[key];
        return v.isString() ? v.asString() : std::string();
    };
    for (const Json::Value& e : items) {
        if (!e.isObject())
            continue;
        const TAttributeType type = AttributeTypeFromString(text(e, "type").c_str());
        if (type == 0)
            continue;
        VersionedItemDetails d;
        d.type = type;
        d.internal_id = text(e, "internal_id");
        d.guid = text(e, "guid");
        d.name = CUtils::StringUTF8ToWstring(text(e, "name"));
        d.version = text(e, "version");
        outdated.push_back(std::move(d));
    }
}

bool PeriodicDataChecker::PostItems(Shared& s, std::unique_lock<std::mutex>& lock, bool details)
{
    const Fields fields = details ? BuildDetailsFields(s.outdated) : BuildItemsFields(s.items);
    if (fields.empty()) {
        s.outdated.clear();
        return false;
    }
    std::string contentType;
    const std::string body = SerializeFields(fields, contentType);
    int status = 503;
    std::string answer;
    {
        HTTPConnector connection(s.address, nullptr);
        connection.SetRequestMethod("POST");
        connection.AddHeader("Content-Type", contentType);
        connection.AddData(body.data(), body.size());
        s.connection = &connection;
        lock.unlock();
        try {
            status = connection.GetResponseCode();
            answer = connection.GetReceivedBody();
        } catch (const KVThrowable& e) {
            e.Log(std::string("Periodic data checker network failure"), false);
        } catch (const std::exception& e) {
            CKVLogger::Log(false, kFile, __LINE__, __func__,
                           TFormatPackage("Periodic data checker network failure {0}", std::string(e.what())));
        }
        lock.lock();
        s.connection = nullptr;
    }
    if (!s.running)
        return false;
    ParseAnswer(status, answer, s.outdated);
    return !s.outdated.empty();
}
