/*
 * Replaces the app's pending local notifications with a new set, once per application object.
 * Start does the cancelling and guards against a second run; CreatePush turns timePush into day,
 * hour and minute triples, pairs each with a title and message from pushContent, and sends it with
 * a delay counted from now.
 */
#include "game/leaderboard/push_notify_local.h"

#include <charconv>
#include <random>

#include "engine/platform/clock.h"
#include "engine/platform/local_notifications.h"

using namespace engine;

void PushNotifyLocal::Start() {
    ReminderRun& run = application()->Get<ReminderRun>();
    // The flag lives in the application, not in this component, so a second instance or a reloaded
    // scene does not schedule again.
    if (run.scheduled) return;
    // Must come before CreatePush: ids are random, so new reminders would not replace the old ones
    // by id.
    LocalNotifications::CancelAll();
    CreatePush();
    run.scheduled = true;
}

void PushNotifyLocal::ClearPush() { LocalNotifications::CancelAll(); }

void PushNotifyLocal::CreatePush() {
    // Numbers up to the first piece that is not one.
    std::vector<int> numbers;
    size_t start = 0;
    // <= lets an empty last piece be seen: "1,16," is reported at its end, while a complete list
    // leaves start one past the size and stops.
    while (start <= timePush.size()) {
        size_t end = timePush.find(',', start);
        if (end == std::string::npos) end = timePush.size();
        const char* first = timePush.data() + start;
        const char* last = timePush.data() + end;
        while (first < last && *first == ' ') ++first;
        int value = 0;
        auto [ptr, ec] = std::from_chars(first, last, value);
        // Parsing must use up the whole piece, so "12x" is rejected instead of read as 12.
        if (ec != std::errc() || ptr != last) {
            Log::Error("NOTIFY: timePush piece \"%s\" is not a number; later reminders dropped",
                       timePush.substr(start, end - start).c_str());
            break;
        }
        numbers.push_back(value);
        start = end + 1;
    }
    const ClockReading now = Clock::Now();
    if (numbers.size() < 3) return;
    // Local seconds since the epoch: now, and today's midnight.
    const auto nowLocal = std::chrono::duration_cast<std::chrono::seconds>(now.utc.time_since_epoch()) + now.utcOffset;
    const std::chrono::seconds midnight{static_cast<int64_t>(LocalDayOf(now).dayNumber) * 86400};
    static std::mt19937 ids{std::random_device{}()};  // fresh ids only: no state worth keeping apart
    std::uniform_int_distribution<int> anyId(0, 2147483646);
    // Whole triples only: 9 numbers give 3 reminders, 8 give 2.
    for (size_t k = 0; k < numbers.size() / 3; ++k) {
        if (2 * k + 1 >= pushContent.size()) {
            Log::Error("NOTIFY: no title and message for reminder %zu", k);
            break;
        }
        const int days = numbers[3 * k], hour = numbers[3 * k + 1], minute = numbers[3 * k + 2];
        const auto fire = midnight + std::chrono::hours(24 * days + hour) + std::chrono::minutes(minute);
        LocalNotification n;
        n.id = anyId(ids);
        // Both times are local, so the offset cancels out. For "1,16,0" at 20:00 today, fire is 40
        // hours after midnight and the delay 20 hours.
        n.delay = fire - nowLocal;
        n.title = pushContent[2 * k];
        n.message = pushContent[2 * k + 1];
        n.ticker = "Ticker";
        n.smallIcon = "icon_heart";
        n.smallIconColor = Color(0, 0.5f, 0, 1);
        n.largeIcon = "app_icon";
        LocalNotifications::Send(n);
    }
}
