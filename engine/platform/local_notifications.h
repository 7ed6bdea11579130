#pragma once
// Local notifications: reminders the system shows at a set time, also when the game is
// not running. The game talks to LocalNotifications; the back end is the desktop's
// (a transient timer of the user's service manager raising a desktop notification on
// Linux) unless a test installs a recording one.
//
//   LocalNotifications::CancelAll();
//   LocalNotifications::Send({.id = 7, .delay = std::chrono::hours(30), .title = "Hi"});
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/math.h"
#include "engine/platform/clock.h"

namespace engine {

struct LocalNotification {
    int id = 0;
    /// From now; below zero means a time already past (shown at once).
    std::chrono::seconds delay{0};
    std::string title, message, ticker;
    bool sound = true, vibrate = true, light = true;
    std::string smallIcon, largeIcon;
    Color smallIconColor = Color::White();
};

class LocalNotificationBackend {
public:
    virtual ~LocalNotificationBackend() = default;
    /// Removes every notification this app has scheduled.
    virtual void CancelAll() = 0;
    virtual void Send(const LocalNotification& n, Instant fireUtc) = 0;
};

class LocalNotifications {
public:
    static void CancelAll();
    /// Schedules n at now (the engine's clock) + n.delay.
    static void Send(const LocalNotification& n);
    /// Null restores the desktop back end.
    static void SetBackend(LocalNotificationBackend* backend);
    static LocalNotificationBackend& Backend();
};

/// Linux desktops: one transient systemd --user timer per reminder, running
/// notify-send. Commands run on a worker thread in order, from argument vectors
/// (no shell). Where there is no user service manager or no notify-send, it logs once
/// and does nothing.
class DesktopNotifications final : public LocalNotificationBackend {
public:
    static constexpr const char* kUnitPrefix = "fruittank-reminder-";
    DesktopNotifications();
    ~DesktopNotifications() override;
    void CancelAll() override;
    void Send(const LocalNotification& n, Instant fireUtc) override;
    bool available() const { return _available; }

    /// The commands, as argument vectors (tests check them).
    static std::vector<std::string> CancelCommand();
    static std::vector<std::string> SendCommand(const LocalNotification& n, Instant fireUtc, const std::string& iconPath);

private:
    void Enqueue(std::vector<std::string> argv);
    void Run();
    bool _available = false;
    std::string _iconPath;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::vector<std::string>> _queue;
    bool _stop = false;
    std::thread _worker;
};

/// Keeps what it is asked (tests).
class RecordingNotifications final : public LocalNotificationBackend {
public:
    struct Entry {
        LocalNotification notification;
        Instant fireUtc;
    };
    std::vector<Entry> scheduled;
    int cancelAllCalls = 0;
    /// Every call in order: "cancel" or "send <id>".
    std::vector<std::string> calls;
    void CancelAll() override {
        ++cancelAllCalls;
        scheduled.clear();
        calls.push_back("cancel");
    }
    void Send(const LocalNotification& n, Instant fireUtc) override {
        scheduled.push_back({n, fireUtc});
        calls.push_back("send " + std::to_string(n.id));
    }
};

}  // namespace engine
