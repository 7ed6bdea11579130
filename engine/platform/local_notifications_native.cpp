// Desktop reminders: systemd --user timers running notify-send.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "engine/core/log.h"
#include "engine/platform/local_notifications.h"
#include "engine/platform/resources.h"

// POSIX leaves this declaration to the program. Passing it on gives the commands the game's own
// environment.
extern char** environ;

namespace engine {

namespace {
// Tries each PATH entry in turn: "/usr/bin:/bin" has length 13, so start goes 0, 9, 14 and the
// loop ends. Empty entries are skipped.
bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string all(path);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const std::string dir = all.substr(start, end - start);
        if (!dir.empty() && ::access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

// Decides once whether reminders work. If not, no worker starts, and CancelAll and Send queue
// nothing, so the queue cannot grow without a reader.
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
    // There is no thread to join when the constructor returned early. Otherwise this waits until
    // the worker has run the commands still queued, so a reminder sent just before exit is not
    // lost.
    if (_worker.joinable()) _worker.join();
}

void DesktopNotifications::CancelAll() {
    if (_available) Enqueue(CancelCommand());
}

void DesktopNotifications::Send(const LocalNotification& n, Instant fireUtc) {
    if (_available) Enqueue(SendCommand(n, fireUtc, _iconPath));
}

// Returns without waiting for the command. The queue is first in, first out, so a CancelAll
// followed by Send stops the old timers before the new one is made.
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
            argv = std::move(_queue.front());
            _queue.pop_front();
        }
        // The pointers refer to the strings in argv, which must stay unchanged until the spawn;
        // the closing null marks the end of the list.
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
            Log::Error("NOTIFY: cannot run %s", args[0]);
            continue;
        }
        int status = 0;
        // Reaps the child, so no zombie is left, and holds back the next command until this one
        // has ended.
        waitpid(pid, &status, 0);
        // Stopping when nothing is scheduled is not an error.
        if (argv[0] != std::string("systemctl") && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
            Log::Error("NOTIFY: %s failed (status %d)", args[0], status);
    }
}

}  // namespace engine
