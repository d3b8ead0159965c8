#include "browser/CefApp.h"
#include "browser/Internal.h"

#include "Network/Base64.h"
#include "Utils/CUtils.h"

#include <json/json.h>
#include <utf8.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

// --- Text ---

namespace {

void FromUtf8(const char* utf8, size_t size, std::u16string& out)
{
    size_t ascii = 0;
    while (ascii < size && static_cast<unsigned char>(utf8[ascii]) < 0x80)
        ++ascii;
    if (ascii == size) { // most text: one unit per byte, nothing to check
        out.assign(utf8, utf8 + size);
        return;
    }
    std::string valid = utf8::replace_invalid(std::string(utf8, size));
    utf8::utf8to16(valid.begin(), valid.end(), std::back_inserter(out));
}

} // namespace

CefString::CefString(const char* utf8)
{
    if (utf8)
        FromUtf8(utf8, std::strlen(utf8), text_);
}

CefString::CefString(const std::string& utf8) { FromUtf8(utf8.data(), utf8.size(), text_); }

CefString::CefString(const std::wstring& units) : text_(units.size(), u'\0')
{
    for (size_t i = 0; i < units.size(); ++i)
        text_[i] = static_cast<char16_t>(units[i]);
}

std::string CefString::ToString() const
{
    std::string out;
    if (std::all_of(text_.begin(), text_.end(), [](char16_t c) { return c < 0x80; })) {
        out.resize(text_.size());
        for (size_t i = 0; i < text_.size(); ++i)
            out[i] = static_cast<char>(text_[i]);
        return out;
    }
    // An unpaired surrogate becomes U+FFFD rather than ending the text.
    for (size_t i = 0; i < text_.size(); ++i) {
        uint32_t c = text_[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text_.size() && text_[i + 1] >= 0xDC00 && text_[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text_[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        utf8::append(static_cast<uint32_t>(c), std::back_inserter(out));
    }
    return out;
}

std::wstring CefString::ToWString() const { return std::wstring(text_.begin(), text_.end()); }

// --- Command line and schemes ---

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return new CefCommandLine(); }

void CefCommandLine::InitFromArgv(int argc, const char* const* argv)
{
    switches_.clear();
    arguments_.clear();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i] ? argv[i] : "";
        if (a.rfind("--", 0) == 0 && a.size() > 2) {
            const size_t eq = a.find('=');
            if (eq == std::string::npos)
                switches_.emplace_back(a.substr(2), "");
            else
                switches_.emplace_back(a.substr(2, eq - 2), a.substr(eq + 1));
        } else
            arguments_.push_back(a);
    }
}

void CefCommandLine::AppendSwitch(const CefString& name) { switches_.emplace_back(name.ToString(), ""); }

void CefCommandLine::AppendSwitchWithValue(const CefString& name, const CefString& value)
{
    switches_.emplace_back(name.ToString(), value.ToString());
}

bool CefCommandLine::HasSwitch(const CefString& name) const
{
    const std::string n = name.ToString();
    for (const auto& s : switches_)
        if (s.first == n)
            return true;
    return false;
}

CefString CefCommandLine::GetSwitchValue(const CefString& name) const
{
    const std::string n = name.ToString();
    for (const auto& s : switches_)
        if (s.first == n)
            return s.second;
    return CefString();
}

bool CefSchemeRegistrar::AddCustomScheme(const CefString& name, int options)
{
    const std::string n = name.ToString();
    if (n.empty())
        return false;
    for (const auto& s : schemes_)
        if (s.first == n)
            return false;
    schemes_.emplace_back(n, options);
    return true;
}

// --- The engine's state ---

namespace {

using cefstand::detail::Runner;

struct EngineState
{
    std::mutex mutex;
    bool initialized = false;
    CefSettings settings;
    CefRefPtr<CefApp> app;
    std::vector<std::string> switches;
    std::vector<std::pair<std::string, int>> schemes;
    std::string subProcessType;
    std::vector<std::string> processCommandLine;
    std::vector<std::string> logLines;
    int minLogLevel = LOGSEVERITY_ERROR;
    std::shared_ptr<Runner> ui, io, file, renderer;
};

EngineState& Engine()
{
    static auto* engine = new EngineState;
    return *engine;
}

std::vector<std::string> OwnCommandLine()
{
    {
        std::lock_guard<std::mutex> lock(Engine().mutex);
        if (!Engine().processCommandLine.empty())
            return Engine().processCommandLine;
    }
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0'))
        args.push_back(arg);
    return args;
}

CefRefPtr<CefCommandLine> CommandLineOf(const std::vector<std::string>& args)
{
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    line->InitFromArgv(static_cast<int>(argv.size()), argv.data());
    return line;
}

void RunApplicationSetup(CefRefPtr<CefApp> app, const std::string& type, CefRefPtr<CefCommandLine> line)
{
    CefSchemeRegistrar registrar;
    if (app) {
        app->OnBeforeCommandLineProcessing(type, line);
        app->OnRegisterCustomSchemes(&registrar);
    }
    std::lock_guard<std::mutex> lock(Engine().mutex);
    Engine().switches.clear();
    for (const auto& s : line->GetSwitchList())
        Engine().switches.push_back(s.second.empty() ? s.first : s.first + "=" + s.second);
    Engine().schemes = registrar.Schemes();
}

// The key that protects the cookie store, kept the way the engine keeps it:
// "os_crypt"."encrypted_key" in LocalPrefs.json of the profile folder, Base64
// of "DPAPI" and the key protected for the current user. Made once; a file
// that exists is never replaced, damaged or not.
void EnsureCookieKey(const std::string& folder)
{
    if (folder.empty())
        return;
    const std::wstring dir = CUtils::StringUTF8ToWstring(folder);
    const std::wstring path = dir + CUtils::GetPathSeparatorW() + L"LocalPrefs.json";
    if (CUtils::FileExists(path))
        return;
    CUtils::CreateDirectories(dir, false);
    std::string key = CUtils::GetRandomASCIIString(32, 62);
    std::string wrapped;
    if (!CUtils::OSEncryptString(key, wrapped, std::string()))
        return;
    Json::Value root(Json::objectValue);
    root["os_crypt"]["encrypted_key"] = Base64::Encode("DPAPI" + wrapped);
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    CUtils::WriteBytesToFile(path, Json::writeString(builder, root), false);
}

} // namespace

int cef_get_min_log_level()
{
    std::lock_guard<std::mutex> lock(Engine().mutex);
    return Engine().minLogLevel;
}

void cef_log(const char*, int, int severity, const char* message)
{
    static const char* const names[] = {"INFO", "WARNING", "ERROR", "FATAL"};
    std::lock_guard<std::mutex> lock(Engine().mutex);
    if (severity < Engine().minLogLevel)
        return;
    const char* name = severity >= 0 && severity <= 3 ? names[severity] : "VERBOSE";
    Engine().logLines.push_back(std::string(name) + ": " + (message ? message : ""));
}

int CefExecuteProcess(const CefMainArgs&, CefRefPtr<CefApp> application, void*)
{
    const std::vector<std::string> args = OwnCommandLine();
    CefRefPtr<CefCommandLine> line = CommandLineOf(args);
    if (!line->HasSwitch("type"))
        return -1;
    const std::string type = line->GetSwitchValue("type").ToString();
    {
        std::lock_guard<std::mutex> lock(Engine().mutex);
        Engine().subProcessType = type;
    }
    RunApplicationSetup(application, type, line);
    // A sub-process of the stand-in has no work of its own; the code it ends
    // with can be chosen for tests.
    const std::string code = line->GetSwitchValue("kv-exit-code").ToString();
    return code.empty() ? 0 : static_cast<int>(CUtils::ToLongLong(code.c_str(), 10, 0));
}

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application, void*)
{
    {
        std::lock_guard<std::mutex> lock(Engine().mutex);
        if (Engine().initialized)
            return false;
        Engine().initialized = true;
        Engine().settings = settings;
        Engine().app = application;
    }
    std::vector<std::string> argv;
    for (int i = 0; i < args.argc; ++i)
        argv.push_back(args.argv && args.argv[i] ? args.argv[i] : "");
    if (argv.empty())
        argv.push_back("browser");
    RunApplicationSetup(application, std::string(), CommandLineOf(argv));

    std::string profile =
        settings.root_cache_path.empty() ? settings.cache_path.ToString() : settings.root_cache_path.ToString();
    EnsureCookieKey(profile);

    auto ui = std::make_shared<Runner>("UI");
    ui->BindToCurrentThread();
    cefstand::detail::ApplyThreadName("UI");
    auto io = std::make_shared<Runner>("IO");
    auto file = std::make_shared<Runner>("FILE");
    auto renderer = std::make_shared<Runner>("RENDERER");
    io->StartThread();
    file->StartThread();
    renderer->StartThread();
    {
        std::lock_guard<std::mutex> lock(Engine().mutex);
        Engine().ui = ui;
        Engine().io = io;
        Engine().file = file;
        Engine().renderer = renderer;
    }
    cefstand::detail::SetRunner(TID_UI, ui);
    cefstand::detail::SetRunner(TID_IO, io);
    cefstand::detail::SetRunner(TID_FILE, file);
    cefstand::detail::SetRunner(TID_RENDERER, renderer);

    if (application) {
        CefRefPtr<CefBrowserProcessHandler> handler = application->GetBrowserProcessHandler();
        if (handler)
            CefPostTask(TID_UI, CefCreateClosureTask([handler] { handler->OnContextInitialized(); }));
    }
    return true;
}

void CefRunMessageLoop()
{
    auto ui = cefstand::detail::RunnerFor(TID_UI);
    if (ui)
        ui->Run();
}

void CefQuitMessageLoop()
{
    auto ui = cefstand::detail::RunnerFor(TID_UI);
    if (ui)
        ui->Quit();
}

namespace cefstand::detail {
void ReleaseAllBrowsers();

CefRefPtr<CefApp> Application()
{
    std::lock_guard<std::mutex> lock(Engine().mutex);
    return Engine().app;
}
}

void CefShutdown()
{
    std::shared_ptr<Runner> ui, io, file, renderer;
    {
        std::lock_guard<std::mutex> lock(Engine().mutex);
        if (!Engine().initialized)
            return;
        ui = Engine().ui;
        io = Engine().io;
        file = Engine().file;
        renderer = Engine().renderer;
    }
    for (auto& r : {io, file, renderer})
        r->StopAndJoin();
    cefstand::detail::SetRunner(TID_IO, nullptr);
    cefstand::detail::SetRunner(TID_FILE, nullptr);
    cefstand::detail::SetRunner(TID_RENDERER, nullptr);
    // The UI thread's last tasks and the browsers go while it still counts as
    // the UI thread, so what they release may still ask where it runs.
    ui->DropPending();
    cefstand::detail::ReleaseAllBrowsers();
    cefstand::detail::SetRunner(TID_UI, nullptr);
    CefRefPtr<CefApp> app;
    {
        std::lock_guard<std::mutex> lock(Engine().mutex);
        app = std::move(Engine().app);
        Engine().ui = Engine().io = Engine().file = Engine().renderer = nullptr;
        Engine().initialized = false;
    }
}

// --- What tests see ---

namespace cefstand {

std::vector<std::string> Switches()
{
    std::lock_guard<std::mutex> lock(Engine().mutex);
    return Engine().switches;
}

std::vector<std::pair<std::string, int>> Schemes()
{
    std::lock_guard<std::mutex> lock(Engine().mutex);
    return Engine().schemes;
}

CefSettings InitializedSettings()
{
    std::lock_guard<std::mutex> lock(Engine().mutex);
    return Engine().settings;
}

std::string SubProcessType()
{
    std::lock_guard<std::mutex> lock(Engine().mutex);
    return Engine().subProcessType;
}

std::vector<std::string> LogLines()
{
    std::lock_guard<std::mutex> lock(Engine().mutex);
    return Engine().logLines;
}

void SetMinLogLevel(int level)
{
    std::lock_guard<std::mutex> lock(Engine().mutex);
    Engine().minLogLevel = level;
}

void PrepareProfile(const std::string& folder) { EnsureCookieKey(folder); }

void SetProcessCommandLine(const std::vector<std::string>& arguments)
{
    std::lock_guard<std::mutex> lock(Engine().mutex);
    Engine().processCommandLine = arguments;
}

} // namespace cefstand
