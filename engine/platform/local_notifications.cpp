#include "engine/platform/local_notifications.h"

#include <ctime>

namespace engine {

namespace {

// Process-wide on purpose: the desktop's reminder timers are one set per user, and the
// test binaries put their recorder in place before any application exists.
LocalNotificationBackend* g_backend = nullptr;  // a test's; null: the desktop one

// Built on first use, so while a test's back end is installed from the start no tools are looked
// up and no thread is started.
DesktopNotifications& Desktop() {
    static DesktopNotifications desktop;
    return desktop;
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

}  // namespace engine
