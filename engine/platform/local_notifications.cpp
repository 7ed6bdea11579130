/*
 * Turns reminders into systemd-run and systemctl commands and runs them one at a time on a worker
 * thread. LocalNotifications passes each call to the installed back end or, without one, to the
 * desktop object created on first use. That object checks once whether the needed tools are there;
 * if they are not, later calls do nothing. Otherwise CancelAll and Send build an argument vector,
 * Enqueue queues it, and Run starts it and waits for it to end.
 */
#include "engine/platform/local_notifications.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "engine/core/log.h"
#include "engine/platform/resources.h"

extern char** environ;

namespace engine {

namespace {

LocalNotificationBackend* g_backend = nullptr;  // a test's; null: the desktop one

// Built on first use, so while a test's back end is installed from the start no tools are looked
// up and no thread is started.
DesktopNotifications& Desktop() {
    static DesktopNotifications desktop;
    return desktop;
}

bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string all(path);
    size_t start = 0;
    // The <= together with end + 1 covers the last entry and then stops: in "/usr/bin:/bin" (13
    // characters) start goes 0, 9, 14.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const std::string dir = all.substr(start, end - start);
        if (!dir.empty() && ::access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// "2026-12-25 16:00:00 UTC": systemd's calendar form, in UTC so the zone never matters.
std::string CalendarUtc(Instant utc) {
    const std::time_t t = std::chrono::system_clock::to_time_t(utc);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return buf;
}

}  // namespace

void LocalNotifications::CancelAll() { Backend().CancelAll(); }

void LocalNotifications::Send(const LocalNotification& n) { Backend().Send(n, Clock::UtcNow() + n.delay); }

void LocalNotifications::SetBackend(LocalNotificationBackend* backend) { g_backend = backend; }

LocalNotificationBackend& LocalNotifications::Backend() { return g_backend ? *g_backend : Desktop(); }

// --- desktop -------------------------------------------------------------------------

DesktopNotifications::DesktopNotifications() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    const bool userManager = runtime && std::filesystem::exists(std::filesystem::path(runtime) / "systemd" / "private", ec);
    _available = userManager && OnPath("systemd-run") && OnPath("systemctl") && OnPath("notify-send");
    if (!_available) {
        Log::Warn("NOTIFY: no user service manager with notify-send here; reminders are off");
        return;
    }
    if (auto icon = Resources::Resolve("Sprites/UI/GameIcon", {".svg", ".png"})) _iconPath = icon->string();
    _worker = std::thread([this] { Run(); });
}

DesktopNotifications::~DesktopNotifications() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stop = true;
    }
    _wake.notify_all();
    // No thread was started when the tools are missing. Otherwise join waits until Run has emptied
    // the queue, so commands queued just before exit are still run.
    if (_worker.joinable()) _worker.join();
}

std::vector<std::string> DesktopNotifications::CancelCommand() {
    // systemctl matches the pattern itself against the loaded units: no shell.
    return {"systemctl", "--user", "stop", std::string(kUnitPrefix) + "*.timer"};
}

std::vector<std::string> DesktopNotifications::SendCommand(const LocalNotification& n, Instant fireUtc,
                                                           const std::string& iconPath) {
    std::vector<std::string> argv = {"systemd-run", "--user", "--quiet", "--collect",
                                     "--unit=" + std::string(kUnitPrefix) + std::to_string(n.id)};
    // A calendar date in the past would never elapse, so a due reminder gets a one-second timer.
    if (fireUtc <= std::chrono::system_clock::now()) argv.push_back("--on-active=1s");  // already due: at once
    else argv.push_back("--on-calendar=" + CalendarUtc(fireUtc));
    // Lets systemd fire up to 30 seconds late so that it can group wake-ups.
    argv.push_back("--timer-property=AccuracySec=30s");
    // The first "--" ends systemd-run's own options; what follows is the command the timer runs.
    argv.insert(argv.end(), {"--", "notify-send", "--app-name=FruitTank"});
    if (!iconPath.empty()) argv.push_back("--icon=" + iconPath);
    // After "--" the title and message are never read as options.
    argv.insert(argv.end(), {"--", n.title, n.message});
    return argv;
}

void DesktopNotifications::CancelAll() {
    if (_available) Enqueue(CancelCommand());
}

void DesktopNotifications::Send(const LocalNotification& n, Instant fireUtc) {
    if (_available) Enqueue(SendCommand(n, fireUtc, _iconPath));
}

void DesktopNotifications::Enqueue(std::vector<std::string> argv) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _queue.push_back(std::move(argv));
    }
    _wake.notify_one();
}

void DesktopNotifications::Run() {
    for (;;) {
        std::vector<std::string> argv;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _wake.wait(lock, [this] { return _stop || !_queue.empty(); });
            if (_queue.empty()) return;  // stopping with nothing left
            // Taken out under the lock but run after it is released, so Send never waits for a
            // command.
            argv = std::move(_queue.front());
            _queue.pop_front();
        }
        std::vector<char*> args;
        // These point into argv's strings, which must stay unchanged while args is in use; the
        // array has to end with null.
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
            Log::Error("NOTIFY: cannot run %s", args[0]);
            continue;
        }
        int status = 0;
        // Waiting here keeps the order: a stop finishes before the next systemd-run, so it cannot
        // remove a timer sent after it.
        waitpid(pid, &status, 0);
        // Stopping when nothing is scheduled is not an error.
        if (argv[0] != std::string("systemctl") && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
            Log::Error("NOTIFY: %s failed (status %d)", args[0], status);
    }
}

}  // namespace engine
