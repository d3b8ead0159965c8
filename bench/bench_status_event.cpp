// The "event" long poll: from a notification to the answers of 48 waiting
// polls on real loopback connections, against the least such a wake-up can
// cost, a std::condition_variable broadcast to 48 waiting threads; and the
// CPU the 48 waiting polls use.
#include "Addon/AddonBase.h"
#include "Addon/StatusHandlerBase.h"

#include "os/MessageWindows.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs a real server in this process, parks kPolls client threads on its /event address and times
// how long one selection change takes to reach them. Fixture owns the server, the threads and the
// atomics they share with the benchmark thread; a Poller is one client's connection. In a timed
// round the counter goes up, SelectionChanged is called and the benchmark thread spins until
// kPolls answers are counted; the polls must be back before the next round starts. The
// condition-variable benchmark makes the same round without server or sockets, and the last
// benchmark measures the idle cost.
constexpr int kPolls = 48;

class BenchAddon : public AddonBase
{
public:
    BenchAddon() : AddonBase(false, true, 3600, KVVersion()) {}
    // Stops the server while this part of the object still exists; once the base destructor runs,
    // the overrides below are gone.
    ~BenchAddon() override { StopServer(); }
    void CheckPrerequisites() override {}
    void DoProcessCompleted() override {}
    bool DoProcessFilesOfDirectory(const std::wstring&, std::wstring&, void*) override { return false; }
    bool DoPelluraExportRRFFile() override { return false; }
    void InitAdditionalHandlers(std::vector<MHTTPRequestHandler*>&) override {}
    CProgressWindowBase* CreateProgressWindow(void*) override { return nullptr; }
    // The one override with content: it supplies the handler whose ActiveRequests the fixture
    // watches.
    MHTTPRequestHandler* InitStatusHandler() override { return new StatusHandlerBase(*this); }
};

// One keep-alive connection that posts an event poll and reads its answer.
class Poller
{
public:
    Poller(int port, const std::string& token) : token_(token)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // After a failed connect fd_ is -1, so Post returns false and the client loop ends without
        // reaching Read.
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Poller()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool Post(int counter)
    {
        // Post(3) sends {"selection":3} with Content-Length 15.
        const std::string body = "{\"selection\":" + std::to_string(counter) + "}";
        const std::string request = "POST /event HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Korvel-Access-Token: " + token_ +
                                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        // A short send counts as failure. MSG_NOSIGNAL turns a write to a closed connection into
        // an error return instead of a SIGPIPE that would end the process.
        return fd_ >= 0 &&
               send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    }
    // The answer's body; empty when the connection failed.
    std::string Read()
    {
        std::string data;
        char buffer[4096];
        for (;;) {
            // The headers are searched again after each recv, since an answer may arrive in any
            // number of parts.
            const size_t head = data.find("\r\n\r\n");
            if (head != std::string::npos) {
                std::string lower = data.substr(0, head);
                for (char& c : lower)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (lower.find("transfer-encoding: chunked") != std::string::npos) {
                    // 9 is the 4 bytes of the blank line plus the 5 of the closing chunk. The
                    // chunk framing stays in the returned text; the caller only tests for
                    // emptiness.
                    if (data.size() >= head + 9 && data.compare(data.size() - 5, 5, "0\r\n\r\n") == 0)
                        return data.substr(head + 4);
                } else {
                    const size_t at = lower.find("content-length: ");
                    // 16 is the length of "content-length: "; a missing header counts as length 0.
                    const size_t length = at == std::string::npos ? 0 : std::stoul(lower.substr(at + 16));
                    // The added space keeps an answer with a zero-length body apart from the empty
                    // string that means failure.
                    if (data.size() >= head + 4 + length)
                        return data.substr(head + 4, length) + " ";
                }
            }
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return std::string();
            data.append(buffer, static_cast<size_t>(n));
        }
    }

private:
    int fd_ = -1;
    std::string token_;
};

struct Fixture
{
    // Declared first and so destroyed last, after the threads that talk to it.
    BenchAddon addon;
    std::string token;
    int port = -1;
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    std::atomic<bool> stop{false};
    std::atomic<int> counter{0};

    Fixture()
    {
        addon.InitAddon(nullptr, "archicad", "BenchStatus", nullptr, false);
        addon.InitServer(26000, 200, nullptr, 0, nullptr, 0);
        // Port and token must be set before the threads start, because each thread reads them when
        // it builds its Poller.
        port = addon.GetPorts().empty() ? -1 : addon.GetPorts().front();
        token = addon.GenerateCEFAccessToken();
        for (int i = 0; i < kPolls; ++i)
            clients.emplace_back([this] {
                Poller p(port, token);
                int seen = 0;
                while (!stop && p.Post(seen)) {
                    const std::string body = p.Read();
                    if (body.empty())
                        return;
                    // Read after the answer, so the next poll carries the counter value that the
                    // notification announced.
                    seen = counter.load();
                    ++answered;
                }
            });
        WaitForWaiters();
    }
    ~Fixture()
    {
        // stop comes first, so a client released by the shutdown does not post again; join would
        // otherwise wait for a client still in its loop.
        stop = true;
        addon.StopConcurrentServices();
        for (std::thread& t : clients)
            t.join();
    }
    void WaitForWaiters()
    {
        while (addon.GetStatusHandler()->ActiveRequests() < kPolls)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // Each one has taken the mutex and waits on the signal.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
};

void BM_EventPollWakeUp(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state) {
        f.answered = 0;
        // Raised before the notification; a client that wakes early must already find the new
        // value.
        ++f.counter;
        f.addon.SelectionChanged(nullptr);
        while (f.answered < kPolls)
            std::this_thread::yield();
        // Getting the 48 polls back in place is not part of the wake-up, so it is left out of the
        // time.
        state.PauseTiming();
        f.WaitForWaiters();
        state.ResumeTiming();
    }
    state.counters["polls"] = kPolls;
}
// Wall time, because the work is done on other threads while this one spins or yields.
BENCHMARK(BM_EventPollWakeUp)->UseRealTime()->Iterations(200);

void BM_ConditionVariableBroadcast(benchmark::State& state)
{
    std::mutex lock;
    // One variable serves both directions, workers and benchmark thread alike, hence notify_all
    // throughout and a predicate on each wait.
    std::condition_variable wake;
    int generation = 0, waiting = 0, woken = 0;
    bool stop = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < kPolls; ++i)
        threads.emplace_back([&] {
            std::unique_lock<std::mutex> hold(lock);
            // Taken under the lock before the thread counts itself as waiting, so no generation
            // can pass unnoticed: the first increment needs waiting == kPolls.
            int seen = generation;
            for (;;) {
                ++waiting;
                wake.notify_all();
                wake.wait(hold, [&] { return generation != seen || stop; });
                --waiting;
                if (stop)
                    return;
                seen = generation;
                // A worker adds to woken and, in the next turn of the loop, to waiting without
                // releasing the lock in between. When woken reaches 48, waiting is 48 again too.
                ++woken;
                wake.notify_all();
            }
        });
    for (auto _ : state) {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait(hold, [&] { return waiting == kPolls; });
        woken = 0;
        ++generation;
        wake.notify_all();
        wake.wait(hold, [&] { return woken == kPolls; });
    }
    {
        // Set under the lock, so a worker cannot test the predicate, miss the change and then
        // sleep through the notification.
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
    }
    wake.notify_all();
    for (std::thread& t : threads)
        t.join();
}
BENCHMARK(BM_ConditionVariableBroadcast)->UseRealTime()->Iterations(200);

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // User plus system time of all threads: 1 s and 250000 us user with 50000 us system gives 1.3.
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU of the whole process over one second while 48 polls wait.
void BM_WaitingPollsCpu(benchmark::State& state)
{
    Fixture f;
    double cpu = 0;
    for (auto _ : state) {
        const double before = CpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        cpu = CpuSeconds() - before;
    }
    // The measured span is about one second, so 0.02 CPU seconds reads as 2 percent. Server and
    // client threads are both in it.
    state.counters["cpu_percent_of_one_core"] = cpu * 100.0;
}
BENCHMARK(BM_WaitingPollsCpu)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
