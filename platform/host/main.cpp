// korvel-host: the stand-in for the BIM host program. It loads the add-on
// modules it finds, opens a project, runs the main loop with its console on
// the main thread and ends cleanly on "quit" or at the end of input.
#include "Console.h"

#include "host/api/HostControl.h"
#include "os/DebugOutput.h"
#include "os/Windows.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string ProgramFolder()
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return ".";
    std::string p(path, static_cast<size_t>(n));
    return p.substr(0, p.find_last_of('/'));
}

// A standard descriptor that was closed is opened on /dev/null, so that no
// file or pipe of ours takes its number (a closed standard input would
// otherwise become the console's wake pipe and never end).
void KeepStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

// One stdio call per line: lines said on other threads (the console
// socket's, the add-ons' workers') never run into each other.
void Print(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void PrintLibraryVersion(const std::string& folder)
{
    const std::string library = folder + "/libKorvel_Common.so";
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        Print(std::string("korvel-host: cannot load ") + library + ": " + dlerror());
        return;
    }
    using VersionText = const char* (*)();
    auto text = reinterpret_cast<VersionText>(dlsym(handle, "KVLibraryVersionText"));
    Print(text ? std::string("Korvel_Common ") + text() : "korvel-host: " + library + " has no version record");
    dlclose(handle);
}

struct Options
{
    std::string project; // empty: the sample house
    bool newProject = false;
    std::string addonFolder; // empty: the program's folder
    std::vector<std::string> addons;
    bool noAddons = false;
    bool console = false; // read commands even when standard input is no terminal
    int hostVersion = 0;
    bool relaxed = false;
};

void Usage()
{
    Print("usage: korvel-host [--project FILE | --new] [--addons DIR] [--addon FILE]... [--no-addons]");
    Print("                   [--console] [--host-version 21..28] [--relaxed-undo]");
}

bool Parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--project") {
            if (!value(o.project))
                return false;
        } else if (a == "--new") {
            o.newProject = true;
        } else if (a == "--addons") {
            if (!value(o.addonFolder))
                return false;
        } else if (a == "--addon") {
            if (!value(v))
                return false;
            o.addons.push_back(v);
        } else if (a == "--no-addons") {
            o.noAddons = true;
        } else if (a == "--console") {
            o.console = true;
        } else if (a == "--relaxed-undo") {
            o.relaxed = true;
        } else if (a == "--host-version") {
            if (!value(v))
                return false;
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            if (*end || n < 21 || n > 28)
                return false;
            o.hostVersion = static_cast<int>(n);
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // The user's locale, as a desktop host program takes it: the add-ons
    // run with its decimal comma where the user has one.
    std::setlocale(LC_ALL, "");
    KeepStandardDescriptors();
    Options options;
    if (!Parse(argc, argv, options)) {
        Usage();
        return 2;
    }
    using namespace kvhost;
    control::BindMainThread();
    // What the add-ons send to the debugger is shown on standard error.
    kvos::DebugOutput::SetEchoToStandardError(true);
    control::SetTranscriptSink([](const std::string& line) { Print("host: " + line); });
    // The host's main window: the owner of the add-ons' boxes.
    void* mainWindow = kvos::win::CreateWindow("Korvel Host");
    kvos::win::Show(mainWindow, kvos::win::kShowNormal);
    control::SetMainWindow(mainWindow);

    const std::string folder = ProgramFolder();
    PrintLibraryVersion(folder);

    control::Settings settings = control::GetSettings();
    if (options.hostVersion)
        settings.hostVersion = options.hostVersion;
    if (options.relaxed)
        settings.strictUndo = false;
    control::SetSettings(settings);
    Print("korvel-host: host version " + std::to_string(settings.hostVersion));

    // Before the add-ons load, so that the browser host program they start
    // finds the console socket in its environment.
    struct HandOffSocket
    {
        HandOffSocket()
        {
            std::string error;
            if (!console::OpenHandOffSocket(error))
                Print("korvel-host: " + error + " (the console's browser command will show nothing)");
        }
        ~HandOffSocket() { console::CloseHandOffSocket(); }
    } handOffSocket;

    std::vector<std::string> modules = options.addons;
    if (!options.noAddons) {
        const std::string addonFolder = options.addonFolder.empty() ? folder : options.addonFolder;
        std::vector<std::string> found = control::FindAddonModules(addonFolder);
        if (found.empty() && options.addons.empty())
            Print("korvel-host: no add-on modules in " + addonFolder +
                  " (a module is <name>.so with <name>.kvres beside it)");
        modules.insert(modules.end(), found.begin(), found.end());
    }
    int loaded = 0;
    for (const auto& report : control::LoadModules(modules)) {
        Print("korvel-host: " + report.path + ": " + (report.loaded ? "loaded, " : "not loaded, ") + report.message);
        loaded += report.loaded ? 1 : 0;
    }
    Print("korvel-host: " + std::to_string(loaded) + " add-on module" + (loaded == 1 ? "" : "s") + " loaded");

    if (options.newProject) {
        control::NewProject();
    } else {
        const std::string project =
            options.project.empty() ? folder + "/samples/sample-house.kvproject" : options.project;
        std::string error;
        if (control::OpenProject(project, error) != NoError) {
            Print("korvel-host: " + error);
            if (!options.project.empty()) {
                control::UnloadModules();
                return 1;
            }
            Print("korvel-host: starting with an empty project");
            control::NewProject();
        }
    }
    control::RunPending();

    const bool terminal = isatty(STDIN_FILENO) == 1;
    if (terminal || options.console) {
        if (terminal)
            Print("korvel-host: type help for the commands");
        console::Run(STDIN_FILENO, terminal ? "> " : "", Print);
    } else {
        Print("korvel-host: no terminal on standard input: start-up done, ending (--console reads commands anyway)");
    }

    control::FireProjectEvent(ProjectEvent_Quit);
    control::UnloadModules();
    control::SetMainWindow(nullptr);
    kvos::win::DestroyWindow(mainWindow);
    Print("korvel-host: bye");
    return 0;
}
