// Our side of bench/compare/signing_frontend_compare.py: analyses of one PDF
// through the "https://signing/" handler, and the same qrdetect task run with
// "java -jar kvsigner.jar" directly. Every round changes the file's last bytes,
// so no analysis comes from the process-wide cache.
// Usage: signing_frontend_bench_korvel <pdf> <rounds>; prints the mean seconds
// of both, front end first.
#include "glasview/SigningQueue.h"

#include "Signing/JavaSignerHelper.h"
#include "Utils/CUtils.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

// POSIX leaves this declaration to the program; the spawn call below hands it on so that the Java
// process inherits the environment.
extern char** environ;

namespace {

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Returns the exit code of the Java process, or -1 when it could not be started or was ended by a
// signal. The call blocks until the process is gone, and the task folder object lives until the
// return, so it outlasts the child that reads the task file.
int RunDirect(const std::wstring& pdf)
{
    KVConfigPdfParameters settings;
    settings.input = CUtils::WstringToStringUTF8(pdf);
    SignerTaskFolder folder;
    settings.tempdir = CUtils::WstringToStringUTF8(folder.Folder());
    JavaSignerHelper::EncryptContentToFile(BuildSignerTask("qrdetect", settings, {settings}), folder.TaskFile());
    // These strings own the characters that argv points to, so the vector must not change once the
    // pointers are taken. The first word has to be a path, because posix_spawn, unlike
    // posix_spawnp, does not search PATH.
    std::vector<std::string> words = {CUtils::WstringToStringUTF8(FindJavaExecutable()),
                                      "-Dfile.encoding=UTF-8",
                                      "-Djava.awt.headless=true",
                                      "-jar",
                                      CUtils::WstringToStringUTF8(GetSignerJarPath()),
                                      CUtils::WstringToStringUTF8(folder.TaskFile())};
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    // The argument list has no count; the null pointer marks its end.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 of the child goes to /dev/null, so the line with the two means stays the only
    // standard output. Error output is still inherited.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <pdf> <rounds>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int rounds = std::atoi(argv[2]);
    CefRefPtr<WorkerPool> pool = new WorkerPool(4);
    CefRefPtr<SigningQueue> queue = new SigningQueue(nullptr);
    queue->SetWorkerPool(pool);

    double frontEnd = 0;
    for (int i = 0; i < rounds; ++i) {
        // The rounds differ in the number, and the two halves in the word before it: round 0 ends
        // in "%front 0" here and in "%direct 0" below, so neither half analyses the other's bytes.
        const std::string body = pdf + "\n%front " + std::to_string(i) + "\n";
        CefRefPtr<CefRequest> request = CefRequest::Create();
        CefRefPtr<CefPostData> post = CefPostData::Create();
        CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
        element->SetToBytes(body.size(), body.data());
        post->AddElement(element);
        CefRequest::HeaderMap headers;
        headers.emplace("Content-Disposition", "attachment; filename=\"bench.pdf\"");
        request->Set("https://signing/analyze", "POST", post, headers);
        // The clock starts once the request is complete, so copying the PDF into the post data is
        // not measured.
        const auto start = std::chrono::steady_clock::now();
        CefRefPtr<SigningResourceHandler> handler = new SigningResourceHandler(queue, pool);
        // A promise cannot be copied, but a callback may be; the shared pointer makes the lambda
        // copyable and keeps the promise alive as long as a copy of it exists.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> ready = done->get_future();
        handler->ProcessRequest(request, [done] { done->set_value(); });
        // Status, headers and body are asked for only after the callback has run.
        ready.wait();
        int status = 0;
        int64_t length = 0;
        std::string text, mime, answer;
        CefRequest::HeaderMap out;
        handler->GetResponseHeaders(status, text, mime, out, length);
        char piece[4096];
        int got = 0;
        while (handler->ReadResponse(piece, sizeof piece, got))
            answer.append(piece, static_cast<size_t>(got));
        // Dropping this reference before the clock is read counts the handler's release in the
        // round.
        handler = nullptr;
        frontEnd += Seconds(start);
        // A refused or failed analysis may be quick, so a round counts only with status 200 and a
        // positive answer in the body.
        if (status != 200 || answer.find("\"okToSign\":true") == std::string::npos) {
            std::fprintf(stderr, "front end analysis failed: %d %s\n", status, answer.c_str());
            return 1;
        }
    }

    double direct = 0;
    const std::wstring copy = CUtils::GetTempPathKV() + L"bench-direct.pdf";
    for (int i = 0; i < rounds; ++i) {
        // One file is reused for all rounds, and writing it stays outside the measured time.
        CUtils::WriteBytesToFile(copy, pdf + "\n%direct " + std::to_string(i) + "\n", false);
        const auto start = std::chrono::steady_clock::now();
        const int code = RunDirect(copy);
        direct += Seconds(start);
        if (code != 0) {
            std::fprintf(stderr, "java -jar ended with %d\n", code);
            return 1;
        }
    }
    CUtils::DeleteFileKV(copy);
    pool->Stop();
    std::printf("%.6f %.6f\n", frontEnd / rounds, direct / rounds);
    return 0;
}
