// Tests never schedule real reminders on the machine that runs them: every test
// binary starts with a recording back end in place of the desktop's.
#include "engine/platform/local_notifications.h"

namespace {
struct QuietNotifications {
    engine::RecordingNotifications recorder;
    QuietNotifications() { engine::LocalNotifications::SetBackend(&recorder); }
};
QuietNotifications quiet;
}  // namespace
