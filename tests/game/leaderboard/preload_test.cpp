// The start-up sign-in behind the loading panel, on the real loading scene.
#include "game/leaderboard/preload.h"
#include "game/leaderboard/simple_leaderboard.h"
#include "game/ui/load_scene_manager.h"
#include "game/ui/notify.h"
#include "tests/support/game_fixture.h"

using namespace engine;

namespace {
// Both helpers look things up afresh on each call, because the panel and the loader belong to
// scenes that come and go while a test steps frames.
struct PreloadFixture : GameFixture {
    std::string PanelText() {
        // An absent panel or label reads as an empty string, so a test can sample the text on any
        // frame, even after the loading scene has gone.
        LoadScenePopup* panel = LoadSceneManager::Instance()->loadScenePopup.Get();
        return panel && panel->loadingTmp.Get() ? panel->loadingTmp->text() : std::string();
    }
    Preload* Loader() { return app.scenes().activeScene()->FindObjectOfType<Preload>(); }
};
}  // namespace

TEST_F(PreloadFixture, WithoutNetworkTheFailureIsAToastAndHomeFollowsFrom75Percent) {
    ASSERT_TRUE(app.scenes().LoadScene("Loading"));
    SimpleLeaderboard::Instance()->reachability = [] { return false; };  // before its first frame
    std::vector<std::string> texts;
    int frames = 0;
    while (ActiveScene() != "Home" && frames < 400) {
        driver.Step();
        ++frames;
        // Keeps only changes of text. The empty check comes first because back() on an empty
        // vector is undefined. Forty frames of one text add one entry, so texts[1] is the second
        // distinct text, not the second frame.
        if (texts.empty() || texts.back() != PanelText()) texts.push_back(PanelText());
    }
    ASSERT_EQ(ActiveScene(), "Home");
    EXPECT_LT(frames, 200) << "a failed sign-in does not wait for the budget";
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[1].rfind("Loading data...", 0), 0u) << texts[1];
    bool signIn = false, sixtySix = false;
    for (const auto& t : texts) {
        // rfind with position 0 matches only at the start, so this is a prefix test. The
        // percentage must be in the same text as the prefix.
        signIn |= t.rfind("Sign in...", 0) == 0 && t.find("75%") != std::string::npos;
        sixtySix |= t == "Loading data... 66%";
    }
    EXPECT_TRUE(signIn);
    EXPECT_TRUE(sixtySix) << "the fake progress stops at 66 %";
    // The toast with the failure's text is up over home.
    std::vector<ToastCell*> cells;
    // Set if a matching cell is active in a loaded scene. Cells that exist but are inactive do not
    // count.
    bool toast = false;
    app.scenes().ForEachLoadedScene([&](Scene& scene) {
        cells.clear();
        scene.FindObjectsOfType<ToastCell>(cells);
        for (ToastCell* c : cells) toast |= c->gameObject().activeInHierarchy() && c->content() == "No internet connection!";
    });
    EXPECT_TRUE(toast);
}

TEST_F(PreloadFixture, ASignInThatNeverAnswersIsGivenAboutTenSeconds) {
    ASSERT_TRUE(app.scenes().LoadScene("Loading"));
    SimpleLeaderboard* client = SimpleLeaderboard::Instance();
    client->onSignInFail = nullptr;  // it fails unheard: only the budget ends the wait
    client->onSignInSuccess = nullptr;
    // -1 marks a text not seen yet, so each variable keeps the first frame that showed it and the
    // asserts below can tell a missing text from frame 0.
    int at66 = -1, at75 = -1;
    for (int frame = 0; frame < 1000 && ActiveScene() != "Home"; ++frame) {
        driver.Step();
        const std::string t = PanelText();
        if (at66 < 0 && t == "Loading data... 66%") at66 = frame;
        if (at75 < 0 && t.rfind("Sign in...", 0) == 0) at75 = frame;
    }
    ASSERT_GE(at66, 0);
    ASSERT_GE(at75, 0);
    // 0.1 s is 6 frames at 60 a second, and 6 + 599 = 605, so a gap of 601 to 609 frames passes.
    EXPECT_NEAR(at75 - at66, 6 + 599, 4) << "0.1 s, then about 599 checks";
    EXPECT_EQ(ActiveScene(), "Home") << "home is loaded whether or not the sign-in succeeded";
}

TEST_F(PreloadFixture, TheFirstFrameTakesTheHeavyStepsAndTheRestFollowAStepAFrameInOrder) {
    ASSERT_TRUE(app.scenes().LoadScene("Loading"));
    Preload* preload = Loader();
    ASSERT_TRUE(preload);
    EXPECT_GE(preload->firstFrameSteps.size(), 5u) << "analytics and the tank's pictures";
    EXPECT_GE(preload->startUpSteps.size(), 5u);
    // The real steps stand in as recorders, same counts, before the first frame.
    std::vector<std::pair<std::string, int>> ran;
    int frame = 0;
    auto record = [&](std::vector<std::function<void()>>& steps, const char* kind) {
        // Each slot is overwritten in place, so the counts and the order stay as the loader built
        // them. The name is captured by value since i changes, while ran and frame are references
        // so that the frame is read when the step runs.
        for (size_t i = 0; i < steps.size(); ++i)
            steps[i] = [&ran, &frame, name = std::string(kind) + std::to_string(i)] { ran.emplace_back(name, frame); };
    };
    record(preload->firstFrameSteps, "first");
    record(preload->startUpSteps, "step");
    const size_t firsts = preload->firstFrameSteps.size(), steps = preload->startUpSteps.size();
    bool homeAsked = false;
    LoadSceneManager::Instance()->OnStartLoadScene.Add([&] { homeAsked = true; });
    while (!homeAsked && frame < 900) {
        driver.Step();
        // Counted up after the step, so whatever runs in the first Step is recorded as frame 0.
        ++frame;
    }
    ASSERT_TRUE(homeAsked);
    // The loop ended when the load of home was asked for, so this also shows that no step is left
    // over for later.
    ASSERT_EQ(ran.size(), firsts + steps) << "every step ran, once";
    for (size_t i = 0; i < firsts; ++i) {
        EXPECT_EQ(ran[i].first, "first" + std::to_string(i));
        EXPECT_EQ(ran[i].second, 0) << "all on the first frame";
    }
    for (size_t i = 0; i < steps; ++i) {
        EXPECT_EQ(ran[firsts + i].first, "step" + std::to_string(i));
        // The first of these shares frame 0 with the heavy steps. With five heavy steps, ran[5] is
        // step0 on frame 0 and ran[6] is step1 on frame 1.
        EXPECT_EQ(ran[firsts + i].second, static_cast<int>(i)) << "a step a frame";
    }
}
