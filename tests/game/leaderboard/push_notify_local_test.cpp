// Reminders, on the injected clock with a recording back end.
#include <gtest/gtest.h>

#include "engine/platform/local_notifications.h"
#include "game/leaderboard/push_notify_local.h"
#include "tests/support/game_fixture.h"

using namespace engine;
using std::chrono::hours;
using std::chrono::seconds;

namespace {

// Fixes the local launch hour, gives the reminder component a back end that records calls, and
// checks which cancels, delays and texts reach it. A fixture test installs a clock with LaunchAt,
// opens a scene, and steps the driver so that the component schedules; Delays then reads back what
// was recorded. The scheduled flag in ReminderRun allows one round per run, so a test clears it to
// stand for another launch. The last test works without the fixture and checks the argument
// vectors built for the desktop.
struct ReminderFixture : GameFixture {
    RecordingNotifications recorder;
    LocalNotificationBackend* previous = nullptr;
    std::unique_ptr<ScopedTestClock> clock;
    void SetUp() override {
        GameFixture::SetUp();
        previous = &LocalNotifications::Backend();
        LocalNotifications::SetBackend(&recorder);
    }
    void TearDown() override {
        // The recorder is a member of this fixture, so the shared back end must stop pointing at
        // it before it is destroyed.
        LocalNotifications::SetBackend(previous);
        clock.reset();
        GameFixture::TearDown();
    }
    // Local hh:00 on 2026-12-21 (a Monday) in a zone two hours east of UTC.
    void LaunchAt(int hour) {
        clock.reset();  // before the next one is installed: its destructor clears the source
        // The instant is given in UTC, so the zone's two hours are taken off: hour 10 is passed as
        // 8. An hour below 2 would pass a negative number.
        clock = std::make_unique<ScopedTestClock>(UtcInstant(2026, 12, 21, hour - 2), hours(2));
    }
    std::vector<seconds> Delays() const {
        std::vector<seconds> out;
        for (const auto& e : recorder.scheduled) out.push_back(e.notification.delay);
        return out;
    }
    PushNotifyLocal* Make(const std::string& timePush = "1,16,0,1,19,0,3,16,0") {
        GameObject* go = app.scenes().activeScene()->CreateObject("Push");
        // Inactive until timePush is set, so that activation finds this test's list.
        go->SetActive(false);
        auto* p = go->AddComponent<PushNotifyLocal>();
        p->timePush = timePush;
        go->SetActive(true);
        return p;
    }
};

}  // namespace

TEST_F(ReminderFixture, LaunchTimeSetsTheDelaysOfTheDefaultReminders) {
    struct Case {
        int hour;
        std::vector<seconds> delays;
    };
    // The list reads as triples of days ahead, hour and minute. From 10:00, "1,16,0" is 24 + 6 =
    // 30 hours away, "1,19,0" is 33 and "3,16,0" is 72 + 6 = 78. A launch at 18:00 is eight hours
    // later, so each delay is eight hours shorter.
    const Case cases[] = {{10, {hours(30), hours(33), hours(78)}}, {18, {hours(22), hours(25), hours(70)}}};
    Open("Gallery");
    for (const Case& c : cases) {
        LaunchAt(c.hour);
        recorder = {};
        app.Get<ReminderRun>().scheduled = false;  // as on the next launch
        Make();
        driver.Step();
        EXPECT_EQ(Delays(), c.delays) << "launched at " << c.hour << ":00";
        ASSERT_EQ(recorder.calls.size(), 4u);
        EXPECT_EQ(recorder.calls[0], "cancel") << "the app's earlier reminders go first";
        for (const auto& e : recorder.scheduled) {
            EXPECT_EQ(e.notification.title, "Secure Your Rank!");
            EXPECT_EQ(e.notification.message, PushNotifyLocal::kMessage);
            EXPECT_GE(e.notification.id, 0);
            EXPECT_EQ(e.fireUtc, Clock::UtcNow() + e.notification.delay);
        }
    }
}

TEST_F(ReminderFixture, ASecondSceneInTheSameRunSchedulesNothing) {
    LaunchAt(10);
    Open("Loading");  // the start-up scene holds one
    driver.Step(2);
    ASSERT_EQ(recorder.scheduled.size(), 3u);
    Open("Home");  // and so does home
    driver.Step(2);
    EXPECT_EQ(recorder.scheduled.size(), 3u);
    EXPECT_EQ(recorder.cancelAllCalls, 1);
}

TEST_F(ReminderFixture, BadPiecesStopTheListAndPastTimesKeepTheirNegativeDelay) {
    LaunchAt(18);
    Open("Gallery");
    Make("0,9,30,1,x,0,2,8,0");
    driver.Step();
    EXPECT_EQ(Delays(), std::vector<seconds>{-(hours(8) + std::chrono::minutes(30))})
        << "09:30 today has passed; nothing after the bad piece";
    recorder = {};
    app.Get<ReminderRun>().scheduled = false;  // as on the next launch
    Make("1,16");  // fewer than three numbers
    driver.Step();
    EXPECT_TRUE(recorder.scheduled.empty());
}

TEST(DesktopNotifications, CommandsAreArgumentVectorsThatKeepTextWhole) {
    LocalNotification n;
    n.id = 42;
    n.title = "Rank; rm -rf ~ $(x)";
    n.message = "--help `y` \"quoted\"";
    const Instant fire = std::chrono::system_clock::now() + hours(30);
    const auto argv = DesktopNotifications::SendCommand(n, fire, "/icons/app.svg");
    // Guards the indexing from the end below: with fewer than three arguments, size() - 3 would
    // wrap around.
    ASSERT_GE(argv.size(), 6u);
    EXPECT_EQ(argv[0], "systemd-run");
    EXPECT_EQ(argv[argv.size() - 2], n.title) << "one argument, untouched";
    EXPECT_EQ(argv[argv.size() - 1], n.message);
    EXPECT_EQ(argv[argv.size() - 3], "--") << "nothing after it is read as an option";
    EXPECT_NE(std::find(argv.begin(), argv.end(), "--unit=fruittank-reminder-42"), argv.end());
    bool calendar = false;
    // The prefix is 14 characters long, so a size above 20 means that a time follows it. The UTC
    // ending keeps the timer independent of the machine's own zone.
    for (const auto& a : argv) calendar |= a.rfind("--on-calendar=", 0) == 0 && a.size() > 20 && a.substr(a.size() - 3) == "UTC";
    EXPECT_TRUE(calendar);
    const auto past = DesktopNotifications::SendCommand(n, std::chrono::system_clock::now() - hours(1), "");
    EXPECT_NE(std::find(past.begin(), past.end(), "--on-active=1s"), past.end()) << "already due: at once";
    EXPECT_EQ(DesktopNotifications::CancelCommand(),
              (std::vector<std::string>{"systemctl", "--user", "stop", "fruittank-reminder-*.timer"}));
}
