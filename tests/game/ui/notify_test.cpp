/*
 * Checks how toast messages are spaced, merged, recycled and wrapped. A request shows at once if
 * the gate is open and otherwise waits in a queue that releases one text every half second of real
 * time. The fixture supplies cells that record each text with its time and that finish only when a
 * test calls AnimEvent, so the tests decide when a cell becomes free for reuse. The first frame
 * has to be stepped before the gate opens.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/routine/routine.h"
#include "game/ui/notify.h"

using namespace engine;

namespace {

struct Shown {
    std::string text;
    double at;
};

// A cell with no animation: the test ends it by calling AnimEvent.
struct RecordingCell : ToastCell {
    // Borrowed from the fixture and set by the template right after the cell is made, before
    // OnShow can write through it.
    std::vector<Shown>* log = nullptr;
    void OnShow(const std::string& str) override {
        // The base call comes first and keeps the normal behaviour, such as the text that
        // content() returns later.
        ToastCell::OnShow(str);
        log->push_back({str, Time::unscaledTime()});
    }
};

// The driver holds a reference to the application, so the application has to be declared before
// it. The cells in the list belong to their game objects and are not freed here.
struct NotifyFixture : ::testing::Test {
    Application app;
    FrameDriver driver{app, 1.f / 60.f};
    std::vector<Shown> shown;
    std::vector<RecordingCell*> made;
    Notify* notify = nullptr;

    void SetUp() override {
        GameObject* go = GameObject::Create("Notify");
        go->SetActive(false);  // template is set in the scene before creation
        notify = go->AddComponent<Notify>();
        notify->toastTemplate = [this](Transform* parent) {
            auto* cell = GameObject::Create("Toast", parent)->AddComponent<RecordingCell>();
            cell->log = &shown;
            made.push_back(cell);
            return cell;
        };
        go->SetActive(true);
    }
    void RunFor(float seconds) { driver.StepSeconds(seconds); }
};

constexpr double kFrame = 1.0 / 60.0;

}  // namespace

TEST_F(NotifyFixture, DifferentTextsInOneFrameStartHalfASecondApartInOrder) {
    driver.Step();  // first frame opens the gate
    const double t0 = Time::unscaledTime();
    notify->OnShowToast("one");
    notify->OnShowToast("two");
    notify->OnShowToast("three");
    ASSERT_EQ(shown.size(), 1u) << "the first shows at once";
    RunFor(2.f);
    ASSERT_EQ(shown.size(), 3u);
    const char* order[] = {"one", "two", "three"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(shown[i].text, order[i]);
        // The third toast, for example, must appear between 1.0 s and about 1.033 s after the
        // first. The small slack below is for float error, the two frames above for the step at
        // which the gate is looked at.
        EXPECT_GE(shown[i].at - t0, 0.5 * static_cast<double>(i) - 1e-6) << i;
        EXPECT_LE(shown[i].at - t0, 0.5 * static_cast<double>(i) + 2 * kFrame) << i;
    }
}

TEST_F(NotifyFixture, ARunOfEqualTextsShowsOnceNowAndOnceMore) {
    driver.Step();
    // The first of the five shows at once, the second waits, and the other three merge into the
    // waiting one.
    for (int i = 0; i < 5; ++i) notify->OnShowToast("Not enough gold!");
    EXPECT_EQ(notify->queue().Count(), 1) << "only adjacent equals at the back merge";
    notify->OnShowToast("Video not ready");
    notify->OnShowToast("Not enough gold!");  // not equal to the last waiting: kept
    // Three texts are waiting now, due about 0.5, 1.0 and 1.5 s after the first, so 3 s is ample.
    RunFor(3.f);
    std::vector<std::string> texts;
    for (const Shown& s : shown) texts.push_back(s.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Not enough gold!", "Not enough gold!", "Video not ready",
                                               "Not enough gold!"}));
}

TEST_F(NotifyFixture, EarlyRequestWaitsForTheFirstFrameAndPausedTimeDoesNotBlockTheGate) {
    notify->OnShowToast("early");
    EXPECT_TRUE(shown.empty()) << "the gate is closed until the first frame";
    driver.Step();
    ASSERT_EQ(shown.size(), 1u);
    // With the scale at 0, scaled time stands still, and a gate that counted it would never open
    // during the 0.6 s stepped below.
    Time::SetTimeScale(0.f);
    notify->OnShowToast("paused");
    RunFor(0.6f);
    // Put back before the assertion, so that its early return cannot leave later tests paused.
    Time::SetTimeScale(1.f);
    ASSERT_EQ(shown.size(), 2u) << "the gate runs on real time";
    EXPECT_EQ(shown[1].text, "paused");
}

TEST_F(NotifyFixture, FinishedCellsAreReusedInsteadOfMade) {
    driver.Step();
    notify->OnShowToast("a");
    RunFor(0.6f);
    notify->OnShowToast("b");
    ASSERT_EQ(made.size(), 2u) << "the first was still showing";
    // Ends the first cell as its animation would: it goes inactive and joins the list of free
    // cells.
    made[0]->AnimEvent();
    EXPECT_FALSE(made[0]->gameObject().activeSelf());
    EXPECT_EQ(notify->ListToast().size(), 1u);
    // Lets the gate reopen, so that "c" shows at once and takes the free cell, which empties the
    // list again.
    RunFor(0.6f);
    notify->OnShowToast("c");
    EXPECT_EQ(made.size(), 2u);
    EXPECT_TRUE(made[0]->gameObject().activeSelf());
    EXPECT_EQ(made[0]->content(), "c");
    EXPECT_TRUE(notify->ListToast().empty());
}

TEST_F(NotifyFixture, ASecondServiceDestroysItselfAndTheFirstSurvivesSceneChanges) {
    app.scenes().Register("Next", [](Scene&) {});
    GameObject* other = GameObject::Create("Notify2");
    other->AddComponent<Notify>();
    // Becomes false once the object is destroyed, which a plain pointer could not show.
    ObjectRef<GameObject> otherRef(other);
    driver.Step();
    EXPECT_FALSE(otherRef);
    app.scenes().LoadScene("Next");
    driver.Step();
    EXPECT_EQ(Notify::Instance(), notify);
    EXPECT_FALSE(Notify::IsNull());
}

TEST(NotifyText, LongTextsBreakOnceBeforeTheLastBlankOfTheirFirst45Characters) {
    const std::string exact45(45, 'x');
    const std::string words = "You need at least one fruit in the tank to use this booster!";
    const std::string noBlank(50, 'y');
    struct Case {
        std::string in, out;
    };
    // The limit is inclusive: exactly 45 characters stay on one line. A blank counts if it is the
    // 45th character, as after 44 letters, but not if it is the 46th. The blank is kept and opens
    // the second line, and that line is never broken again, even when it is 101 characters long.
    const Case cases[] = {
        {exact45, exact45},
        {"short", "short"},
        // the blank after "to" is the last within the first 45: it starts line two
        {words, "You need at least one fruit in the tank to\n use this booster!"},
        {std::string(44, 'a') + " bc", std::string(44, 'a') + "\n bc"},
        {std::string(45, 'a') + " b", std::string(45, 'a') + "\n b"},  // no blank within 45: hard break
        {noBlank, std::string(45, 'y') + "\n" + std::string(5, 'y')},
        {"a " + std::string(100, 'z'), "a\n " + std::string(100, 'z')},
    };
    for (const Case& c : cases) {
        const std::string out = Notify::BreakLongLine(c.in);
        EXPECT_EQ(out, c.out) << c.in;
        EXPECT_LE(std::count(out.begin(), out.end(), '\n'), 1);
    }
}
