// A page has no timers that outlive it, and the browser's notifications need a service
// worker and a permission prompt the game does not ask for: reminders are off.
#include "engine/core/log.h"
#include "engine/platform/local_notifications.h"

namespace engine {

DesktopNotifications::DesktopNotifications() {
    Log::Info("NOTIFY: the browser build has no reminders; reminders are off");
}

DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::CancelAll() {}

void DesktopNotifications::Send(const LocalNotification&, Instant) {}

}  // namespace engine
