/*
 * Drives scene changes frame by frame and checks what the player sees and hears meanwhile. A
 * change runs from LoadSceneAsync through the panel's fade-in, a bar that counts to 89 %, the
 * engine's load behind the opaque panel, a hold at 100 % and a fade-out, after which the
 * completion callback runs. The tests follow it through the loader's events, the panel's progress,
 * text and alpha, and the active scene. The start-up path differs: its panel is up from the first
 * frame and the bar counts on from 75 %. Other cases cover scene names, interface sounds and the
 * pictures drawn in advance for the fades.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/audio/audio_source.h"
#include "engine/render/render_system.h"
#include "engine/render/software_backend.h"
#include "game/data/game_data.h"
#include "game/gameplay/audio_in_game_manager.h"
#include "game/ui/load_scene_manager.h"
#include "game/ui/shared_audio_manager.h"
#include "tests/support/game_fixture.h"

using namespace engine;

TEST(SceneNameTest, NamesRoundTripAndUnknownNamesDoNotParse) {
    for (SceneName n : {SceneName::None, SceneName::Loading, SceneName::Play, SceneName::Home}) {
        // Starts as None, so for the other names the comparison proves that the parse wrote its
        // result. For None itself only the return value tells.
        SceneName back = SceneName::None;
        ASSERT_TRUE(TryParseSceneName(SceneNameToString(n), back));
        EXPECT_EQ(back, n);
    }
    // Starts as a value that neither input names, so a parse that fails but still writes would
    // show. The second input differs from a known name only in its case.
    SceneName out = SceneName::Play;
    EXPECT_FALSE(TryParseSceneName("Gallery", out));
    EXPECT_FALSE(TryParseSceneName("home", out));
    EXPECT_EQ(out, SceneName::Play) << "untouched";
    // Pins the numeric values, which are not consecutive. Inserting or reordering names must leave
    // these numbers as they are.
    EXPECT_EQ(static_cast<int>(SceneName::Loading), 5);
    EXPECT_EQ(static_cast<int>(SceneName::Play), 10);
    EXPECT_EQ(static_cast<int>(SceneName::Home), 20);
}

namespace {
// Opens no scene by itself: each test sets up its settings or backend first and then calls Open.
// The panel is reached through the loader, so the same call works before, during and after a
// change.
struct LoadFixture : GameFixture {
    LoadSceneManager* Loader() { return LoadSceneManager::Instance(); }
    LoadScenePopup* Panel() { return Loader()->loadScenePopup.Get(); }
};
}  // namespace

TEST_F(LoadFixture, RefreshDataClampsAndRoundsHalvesToEven) {
    Open("Home");
    struct Case { float in; float bar; const char* text; };
    // The first two inputs are exact in binary, so they give true ties: 12.5 goes down to the even
    // 12 and 37.5 goes up to the even 38. Rounding halves up would give 13 for the first. The
    // clamp holds for both bar and text: 1.4 shows a full bar and 100 %.
    const std::vector<Case> cases = {{0.125f, 0.125f, "Loading... 12%"}, {0.375f, 0.375f, "Loading... 38%"},
                                     {1.4f, 1.f, "Loading... 100%"},     {-0.2f, 0.f, "Loading... 0%"},
                                     {0.5f, 0.5f, "Loading... 50%"}};
    for (const Case& c : cases) {
        Panel()->RefreshData(c.in, "Loading...");
        EXPECT_FLOAT_EQ(Panel()->shownProgress(), c.bar) << c.in;
        EXPECT_EQ(Panel()->shownText(), c.text) << c.in;
    }
}

TEST_F(LoadFixture, AChangeStretchesTo89HoldsAt100FadesAndOnlyThenCompletes) {
    Open("Home");
    // The three events are logged in order. The size of the list then tells how far the change has
    // come: 1 after begin, 2 once the engine load starts, 3 when it is complete.
    std::vector<std::string> events;
    Loader()->OnBeginLoadSceneAsync.Add([&] { events.push_back("begin"); });
    Loader()->OnStartLoadScene.Add([&] { events.push_back("start"); });
    Loader()->OnLoadSceneComplete.Add([&] { events.push_back("complete"); });
    int done = 0;
    // The last argument is the hold at 100 % in seconds. The checks at 0.15 s further down rely on
    // it being 0.2.
    Loader()->LoadSceneAsync(SceneName::Play, [&] { ++done; }, 0.2f);
    EXPECT_EQ(events, std::vector<std::string>{"begin"}) << "begin comes before the panel shows";
    EXPECT_TRUE(Panel()->gameObject().activeSelf());
    EXPECT_EQ(Panel()->shownText(), "Loading... 0%");
    EXPECT_TRUE(app.Get<RenderSystem>().sceneChanging()) << "work ahead keeps to its budget from the start";

    // The fade-in (0.1 s), then 30 frames of fake stretch that never pass 89 %.
    std::vector<float> seen;
    // Ends in the frame in which the start event arrives. The cap of 45 frames makes a change that
    // never starts fail at the ASSERT below instead of looping for ever.
    for (int i = 0; i < 45 && events.size() < 2; ++i) {
        driver.Step();
        seen.push_back(Panel()->shownProgress());
        EXPECT_EQ(ActiveScene(), "Home") << "the old scene stays until the new one is whole";
    }
    ASSERT_EQ(events.size(), 2u);
    // The last value was read in the frame that started the engine load, when the bar may already
    // follow the real progress. The one before it belongs to the stretch and must stand at 89 %.
    EXPECT_NEAR(seen[seen.size() - 2], 0.89f, 1e-4f);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]) << "the bar never goes back";
    const auto first89 = std::find_if(seen.begin(), seen.end(), [](float p) { return p >= 0.889f; });
    const auto firstMove = std::find_if(seen.begin(), seen.end(), [](float p) { return p > 0; });
    // The stretch shows 0.89 * k / 30 at step k. The first value above 0 is step 1 and the first
    // to reach 0.889 is step 30, since step 29 gives only about 0.860. The distance is therefore
    // 30 - 1 = 29 frames.
    EXPECT_EQ(first89 - firstMove, 29) << "30 even steps from 0 to 89";
    EXPECT_EQ(Loader()->currentSceneName, SceneName::Play) << "names change when the engine load starts";
    EXPECT_EQ(Loader()->previousSceneName, SceneName::Home);

    ASSERT_TRUE(driver.StepUntil([&] { return events.size() == 3; }, 120));
    EXPECT_EQ(ActiveScene(), "Play");
    EXPECT_EQ(Panel()->shownText(), "Loading... 100%");
    EXPECT_FLOAT_EQ(Panel()->alpha(), 1.f) << "held at 100 %";
    // Shorter than the 0.2 s hold, so neither the fade nor the callback may have come yet. The
    // complete event marks the end of the load, while the callback waits for the panel to be gone.
    driver.StepSeconds(0.15f);
    EXPECT_EQ(done, 0) << "still holding";
    EXPECT_FLOAT_EQ(Panel()->alpha(), 1.f);
    EXPECT_TRUE(app.Get<RenderSystem>().sceneChanging()) << "and through the fade";
    ASSERT_TRUE(driver.StepUntil([&] { return done == 1; }, 30));
    EXPECT_FALSE(Panel()->gameObject().activeSelf()) << "faded and gone";
    EXPECT_FALSE(Loader()->IsChanging());
    EXPECT_FALSE(app.Get<RenderSystem>().sceneChanging()) << "play has its spare time again";
}

TEST_F(LoadFixture, BackToPreviousSceneFallsBackThenGoesBack) {
    Open("Home");
    EXPECT_EQ(Loader()->currentSceneName, SceneName::Home) << "a scene opened through the engine counts";
    int done = 0;
    // Nothing has been left yet, so the fallback passed here is what gets loaded. The counter
    // keeps rising through the test, and each wait looks for its own number.
    Loader()->BackToPreviousScene(SceneName::Home, [&] { ++done; });
    ASSERT_TRUE(driver.StepUntil([&] { return done == 1; }, 240));
    EXPECT_EQ(ActiveScene(), "Home") << "no previous scene: the fallback";
    Loader()->LoadSceneAsync(SceneName::Play, [&] { ++done; });
    ASSERT_TRUE(driver.StepUntil([&] { return done == 2; }, 240));
    // The fallback is a scene other than the expected one, so ending up on Home proves that the
    // remembered scene was used.
    Loader()->BackToPreviousScene(SceneName::Loading, [&] { ++done; });
    ASSERT_TRUE(driver.StepUntil([&] { return done == 3; }, 240));
    EXPECT_EQ(ActiveScene(), "Home");
    Loader()->ReloadCurrentScene([&] { ++done; });
    ASSERT_TRUE(driver.StepUntil([&] { return done == 4; }, 240));
    EXPECT_EQ(ActiveScene(), "Home");
    // A reload counts as a change from Home to Home. The previous name was Play after the step
    // back and becomes Home here.
    EXPECT_EQ(Loader()->previousSceneName, SceneName::Home);
}

TEST_F(LoadFixture, StartUpCountsOnFrom75AndShowsHomeAfterIt) {
    Open("Loading");
    EXPECT_TRUE(Panel()->gameObject().activeSelf()) << "the panel covers the start-up from its first frame";
    float last = 0;
    ASSERT_TRUE(driver.StepUntil([&] {
        // Checked inside the condition, so the bar is compared in each frame of the start-up. The
        // small tolerance absorbs float rounding.
        EXPECT_GE(Panel()->shownProgress() + 1e-6f, last);
        last = Panel()->shownProgress();
        return ActiveScene() == "Home";
    }, 300));
    EXPECT_GE(last, 0.75f);
    ASSERT_TRUE(driver.StepUntil([&] { return !Panel()->gameObject().activeSelf(); }, 60));
    EXPECT_EQ(Loader()->currentSceneName, SceneName::Home);
    EXPECT_EQ(Loader()->previousSceneName, SceneName::Loading);
}

TEST_F(LoadFixture, TheMusicFadesOutWhenASceneChangeBegins) {
    // Set before Open so that Play starts with audible music. A volume of 0 at the start would
    // leave nothing to fade.
    SettingSystem::Instance()->SetMusic(true);
    Open("Play");
    driver.Step(30);
    AudioInGameManager* audio = AudioInGameManager::Instance();
    ASSERT_NE(audio, nullptr);
    AudioSource* music = audio->musicSource.Get();
    ASSERT_TRUE(music->isPlaying());
    const float before = music->volume();
    ASSERT_GT(before, 0.f);
    Loader()->LoadSceneAsync(SceneName::Home);
    // Three frames show a fade under way, ten more show it finished. Play is still active
    // afterwards, so the music did not stop by losing its scene.
    driver.Step(3);
    EXPECT_LT(music->volume(), before) << "fading from the start of the change";
    driver.Step(10);
    EXPECT_FALSE(music->isPlaying()) << "stopped well before the play scene goes";
    EXPECT_EQ(ActiveScene(), "Play");
}

TEST_F(LoadFixture, InterfaceSoundsPlayAtTheSoundSettingsVolume) {
    Open("Home");
    SharedAudioManager* audio = SharedAudioManager::Instance();
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(audio->clickSound, nullptr);
    for (bool on : {true, false}) {
        SettingSystem::Instance()->SetSound(on);
        driver.Step();  // one request per sound and frame plays
        audio->PlayClick();
        audio->PlayGetItem();
        audio->PlayUseGold();
        for (auto* src : {audio->clickAudioSource.Get(), audio->getItemAudioSource.Get(), audio->useGoldAudioSource.Get()}) {
            // With sound off the sources still play, only at volume 0. The setting acts on the
            // volume and does not block the request.
            EXPECT_TRUE(src->isPlaying());
            EXPECT_EQ(src->volume(), on ? 1.f : 0.f);
        }
    }
}

TEST_F(LoadFixture, AnUnfinishedLoadThatTakesLongStopsAt99AndShows100WhenDone) {
    Open("Home");
    // A scene whose build takes 120 frames.
    std::vector<SceneBuildStep> steps(120, [](Scene&) {});
    // Registered after Open, so the fixture's first Home is the real one and only the load below
    // uses the 120 empty steps.
    app.scenes().Register("Home", steps);
    // The unfinished load takes over a bar that is already at 75, so the panel is put up first,
    // without a fade-in.
    Panel()->ShowAtOnce();
    Loader()->StartUnfinishedLoadSceneAsync(75, SceneName::Home);
    float highest = 0;
    // With 110 frames for 120 steps the build cannot be done when the loop ends, so the highest
    // value seen is the cap and not the finish.
    for (int i = 0; i < 110; ++i) {
        driver.Step();
        highest = std::max(highest, Panel()->shownProgress());
    }
    EXPECT_NEAR(highest, 0.99f, 1e-4f) << "counts on from 75 and holds at 99";
    EXPECT_EQ(Panel()->shownText(), "Loading... 99%");
    ASSERT_TRUE(driver.StepUntil([&] { return Panel()->shownText() == "Loading... 100%"; }, 60));
    ASSERT_TRUE(driver.StepUntil([&] { return !Loader()->IsChanging(); }, 60));
    EXPECT_FALSE(Panel()->gameObject().activeSelf());
}

TEST(SharedAudioManagerTest, AskedForBeforeAnyServiceItIsANewSilentOneThatOnlyLogs) {
    // A bare application without the game fixture, so no scene has set up the service. Instance()
    // has to create it, with its sounds unset.
    Application app;
    std::vector<std::string> lines;
    Log::SetSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
    SharedAudioManager* audio = SharedAudioManager::Instance();
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->gameObject().name(), "Shared Audio Manager");
    EXPECT_EQ(SharedAudioManager::Instance(), audio) << "one service";
    audio->PlayClick();
    audio->PlayUseGold();
    // Taken out before the checks, since a failing ASSERT leaves the test at once and the sink
    // refers to the local list.
    Log::SetSink(nullptr);
    // Exactly one line for each Play call: creating the service logs nothing.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("clickSound is null!"), std::string::npos);
    EXPECT_NE(lines[1].find("useGoldSound is null!"), std::string::npos);
    EXPECT_FALSE(audio->clickAudioSource->isPlaying());
}

TEST_F(LoadFixture, WhileFadingOnePictureOfThePanelStandsInForItsLayersAndTheCoverHidesTheScene) {
    // The work ahead must fit the hold however slow the build: a budget that never
    // runs out here (the frames of a real change keep theirs).
    app.Get<RenderSystem>().SetBackend(SoftwareBackend::CreateOffscreen(270, 480, 2));
    app.Get<RenderSystem>().SetAheadBudget(std::chrono::seconds(5));
    Open("Home");
    // Made here explicitly, before the change, so both pictures can be checked before the loader
    // needs them.
    Panel()->PrepareFadePictures();
    EXPECT_TRUE(Panel()->HasFadePicture("Loading... 0%"));
    EXPECT_TRUE(Panel()->HasFadePicture("Loading... 100%"));
    Loader()->LoadSceneAsync(SceneName::Play);
    // Two frames into the change the fade-in is still running, which is why the alpha must lie
    // strictly between 0 and 1.
    driver.Step(2);
    RawImage* fade = Panel()->fadeImage();
    ASSERT_TRUE(fade->gameObject().activeInHierarchy()) << "fading in: the picture";
    EXPECT_GT(fade->color.a, 0.f);
    EXPECT_LT(fade->color.a, 1.f);
    EXPECT_FALSE(Panel()->content->gameObject().activeSelf()) << "its layers wait";
    RawImage* still = Panel()->stillImage();
    ASSERT_TRUE(still->gameObject().activeInHierarchy()) << "fading in over a still of the last frame";
    ASSERT_TRUE(still->texture);
    EXPECT_EQ(still->texture->width(), 270) << "the output as it was";
    EXPECT_TRUE(Panel()->GetComponent<Canvas>()->coversScreen) << "the still stands in for the old scene";
    // Longer than the 0.1 s fade-in, so the panel is now opaque. With nothing to show through, the
    // still and its texture can go.
    driver.StepSeconds(0.2f);
    EXPECT_FALSE(still->gameObject().activeSelf()) << "fully shown: the still is dropped";
    EXPECT_FALSE(still->texture);
    // Fully shown: one picture of the panel's still parts, the bar's fill and the text live.
    RawImage* base = Panel()->baseImage();
    ASSERT_TRUE(base->gameObject().activeInHierarchy());
    EXPECT_TRUE(base->texture);
    EXPECT_FALSE(Panel()->background->enabled());
    EXPECT_FALSE(Panel()->fruitImage->enabled());
    // The text and the bar's fill change while loading, so they cannot be part of the base picture
    // and stay enabled as live parts.
    EXPECT_TRUE(Panel()->loadingTmp->enabled());
    EXPECT_TRUE(Panel()->progressRectTransform->gameObject().GetComponent<Image>()->enabled());
    driver.Step();
    {
        std::vector<uint8_t> px;
        int w = 0, h = 0;
        ASSERT_TRUE(app.Get<RenderSystem>().backend().ReadPixels(px, w, h));
        // The fruit (green) in the middle of the panel, not the sky behind it.
        const size_t at = (static_cast<size_t>(h * 0.42f) * w + w / 2) * 4;
        // Four bytes per pixel, with green at offset 1 and blue at offset 2. For an output of 270
        // by 480 the sample is row 201, column 135, so the index is (201 * 270 + 135) * 4 =
        // 217620.
        EXPECT_LT(px[at + 2], 150) << "blue " << int(px[at + 2]);
        EXPECT_GT(px[at + 1], px[at + 2]);
    }
    EXPECT_FALSE(fade->gameObject().activeSelf()) << "shown: the live layers, the bar moves";
    EXPECT_TRUE(Panel()->content->gameObject().activeSelf());
    EXPECT_TRUE(Panel()->GetComponent<Canvas>()->coversScreen) << "nothing under it is drawn";
    // Both conditions are needed: the text alone is already true during the hold, while an alpha
    // below 1 marks the first frames of the fade-out.
    ASSERT_TRUE(driver.StepUntil([&] { return Panel()->shownText() == "Loading... 100%" && Panel()->alpha() < 1; }, 200));
    RenderSystem& render = app.Get<RenderSystem>();
    EXPECT_TRUE(render.aheadReady()) << "the hold lasted until the new scene was composed ahead";
    driver.Step();
    // The statistics belong to the software backend and not to the general interface, hence the
    // cast. A count above 0 means that work done during the hold was reused.
    auto* software = dynamic_cast<SoftwareBackend*>(&render.backend());
    ASSERT_TRUE(software);
    EXPECT_GT(software->stats().retainedOps, 0) << "the first fading frame starts from what was composed ahead";
    EXPECT_TRUE(fade->gameObject().activeInHierarchy()) << "fading out: the 100 % picture";
    EXPECT_FALSE(still->gameObject().activeSelf()) << "over the new scene, live";
    // The cover must be lifted for the fade-out, or the new scene would not be drawn beneath the
    // fading panel.
    EXPECT_FALSE(Panel()->GetComponent<Canvas>()->coversScreen);
    ASSERT_TRUE(driver.StepUntil([&] { return !Loader()->IsChanging(); }, 60));
    EXPECT_FALSE(Panel()->gameObject().activeSelf());    EXPECT_FALSE(render.composeAhead()) << "only during a change";
}

TEST_F(LoadFixture, TheStillUnderTheFadingPanelShowsTheLastFrameAsItWas) {
    ASSERT_TRUE(app.Get<RenderSystem>().UseBackend(RenderOptions::Offscreen()));
    Open("Home");
    driver.Step(2);
    std::vector<uint8_t> before;
    int w = 0, h = 0;
    ASSERT_TRUE(app.Get<RenderSystem>().backend().ReadPixels(before, w, h));
    // No frame is stepped between this call and the check of the still, so the picture has to be
    // taken within the call, while the output still holds the last frame.
    Loader()->LoadSceneAsync(SceneName::Play);
    RawImage* still = Panel()->stillImage();
    ASSERT_TRUE(still->texture);
    SDL_Surface* s = still->texture->surface();
    ASSERT_EQ(s->w, w);
    ASSERT_EQ(s->h, h);
    int differing = 0;
    for (int y = 0; y < h; y += 7)
        for (int x = 0; x < w; x += 5) {
            // Rows of an SDL surface are pitch bytes apart and may be padded, while the pixels
            // read back are packed at w * 4 bytes a row. Using one stride for both would compare
            // different pixels.
            const auto* px = static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch + x * 4;
            const uint8_t* want = before.data() + (static_cast<size_t>(y) * w + x) * 4;
            // Alpha is left out, and a difference of one level passes as rounding: 200 against 201
            // is equal, 200 against 202 counts.
            for (int c = 0; c < 3; ++c) differing += std::abs(px[c] - want[c]) > 1;
        }
    EXPECT_EQ(differing, 0) << "the frame the player saw, in its own colours";
}

TEST_F(LoadFixture, PlayIsBuiltAStepAFrameAndShowsOnlyWhenWhole) {
    Open("Home");
    Loader()->LoadSceneAsync(SceneName::Play);
    bool started = false;
    // Subscribing after the request is early enough, because this event comes only after the
    // fade-in and the stretch. The begin event fires inside the call and would be missed.
    Loader()->OnStartLoadScene.Add([&] { started = true; });
    ASSERT_TRUE(driver.StepUntil([&] { return started; }, 120));
    int buildFrames = 0;
    // The cap keeps a build that never ends from hanging the test, and the ASSERT after the loop
    // then reports it.
    while (ActiveScene() == "Home" && buildFrames < 200) {
        EXPECT_FLOAT_EQ(Panel()->alpha(), 1.f) << "the build goes on behind the whole panel";
        driver.Step();
        ++buildFrames;
    }
    ASSERT_EQ(ActiveScene(), "Play");
    EXPECT_GE(buildFrames, 20) << "the scene's build is spread over frames";
    EXPECT_TRUE(app.scenes().Find("GamePlayManager")) << "the first frame of play shows a whole scene";
    EXPECT_TRUE(app.scenes().Find("Canvas"));
    EXPECT_FLOAT_EQ(Panel()->alpha(), 1.f) << "and the panel still covers it";
}

TEST_F(LoadFixture, TheFadePicturesAreMadeOnceAndAgainOnlyForNewThemesOrANewOutputSize) {
    app.Get<RenderSystem>().SetBackend(SoftwareBackend::CreateOffscreen(270, 480, 2));
    Open("Home");
    // The output scale is global state. It is kept here and put back at the end, so later tests
    // see the value they expect.
    const float scale = Screen::outputScale();
    // The picture's width is the logical width times this scale: 1080 * 0.25 = 270 here and 1080 *
    // 0.5 = 540 after the second change.
    Screen::SetOutputScale(0.25f);
    Panel()->PrepareFadePictures();
    const auto first = Panel()->FadePicture("Loading... 0%");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 270);
    Panel()->PrepareFadePictures();  // the start-up asks again ahead of its first change
    EXPECT_EQ(Panel()->FadePicture("Loading... 0%"), first) << "kept, not drawn again";
    Loader()->LoadSceneAsync(SceneName::Play);
    EXPECT_EQ(Panel()->FadePicture("Loading... 0%"), first) << "a change uses what was made";

    GameData::Instance()->SetThemeBackground(ThemeBackground::Halloween);
    // Checked without stepping a frame: changing the theme drops the pictures at once, and they
    // exist again only after the next PrepareFadePictures.
    EXPECT_FALSE(Panel()->HasFadePicture("Loading... 0%")) << "a new theme drops them";
    Panel()->PrepareFadePictures();
    const auto themed = Panel()->FadePicture("Loading... 0%");
    ASSERT_TRUE(themed);
    EXPECT_NE(themed, first);

    Screen::SetOutputScale(0.5f);
    Panel()->PrepareFadePictures();
    // The other picture is looked at this time, so together with the check below the test shows
    // that a new size remakes both.
    const auto larger = Panel()->FadePicture("Loading... 100%");
    ASSERT_TRUE(larger);
    EXPECT_EQ(larger->width(), 540) << "made again for the new output size";
    EXPECT_TRUE(Panel()->HasFadePicture("Loading... 0%"));
    Screen::SetOutputScale(scale);
}

TEST_F(LoadFixture, AChangeAfterTheScreenChangedShapeFadesWithPicturesOfTheNewShape) {
    app.Get<RenderSystem>().SetBackend(SoftwareBackend::CreateOffscreen(270, 480, 2));
    Open("Home");
    const float scale = Screen::outputScale();
    Screen::SetOutputScale(0.25f);
    Panel()->PrepareFadePictures();
    const auto first = Panel()->FadePicture("Loading... 0%");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->height(), 480);
    // The window grows taller: the logical screen takes its shape.
    Screen::FitToOutput(270, 600);
    Screen::SetOutputScale(0.25f);
    driver.Step();
    // PrepareFadePictures is not called again here. The change itself has to notice that the kept
    // picture has the old shape and replace it before the fade.
    Loader()->LoadSceneAsync(SceneName::Play);
    const auto now = Panel()->FadePicture("Loading... 0%");
    ASSERT_TRUE(now);
    EXPECT_NE(now, first) << "made again for the new shape";
    EXPECT_EQ(now->width(), 270);
    EXPECT_EQ(now->height(), 600);
    // Gives the change time to run on before the screen is put back to its reference size.
    driver.StepSeconds(3);
    Screen::FitToOutput(Screen::kReferenceWidth, Screen::kReferenceHeight);
    Screen::SetOutputScale(scale);
}

namespace {
// Every object of the scene as "path active", in order.
void ListTree(const Transform& t, const std::string& parent, std::vector<std::string>& out) {
    // Roots are called with an empty parent, so paths start with a slash, as in
    // "/Canvas/SettingButton on". An object comes before its children, and siblings keep their
    // order, so a mere reordering also makes two lists differ.
    const std::string path = parent + "/" + t.gameObject().name();
    out.push_back(path + (t.gameObject().activeSelf() ? " on" : " off"));
    for (const Transform* child : t.children()) ListTree(*child, path, out);
}
// Inactive objects are listed too, marked "off", so an object in the wrong state shows up as a
// difference and not as a missing entry.
std::vector<std::string> ActiveTree(Application& app) {
    std::vector<std::string> out;
    for (GameObject* root : app.scenes().activeScene()->rootObjects()) ListTree(root->transform(), "", out);
    return out;
}
}  // namespace

TEST_F(LoadFixture, HomeIsBuiltAStepAFrameBehindThePanelAndComesOutAsTheWholeBuild) {
    Open("Home");  // built at once
    const std::vector<std::string> whole = ActiveTree(app);
    // Guards the comparison at the end, which would prove little if both lists were empty or
    // nearly so.
    ASSERT_GT(whole.size(), 100u);
    Loader()->LoadSceneAsync(SceneName::Home);
    bool started = false;
    Loader()->OnStartLoadScene.Add([&] { started = true; });
    ASSERT_TRUE(driver.StepUntil([&] { return started; }, 120));
    // Old and new scene are both called Home, so the name cannot tell when the switch happens. The
    // loop compares the scene pointers instead.
    const Scene* old = app.scenes().activeScene();
    int buildFrames = 0;
    float lastProgress = 0;
    while (app.scenes().activeScene() == old && buildFrames < 100) {
        EXPECT_FLOAT_EQ(Panel()->alpha(), 1.f) << "the build goes on behind the whole panel";
        // LoadingProgress is read before each step, so the values cover the build up to the frame
        // in which the scenes are exchanged.
        EXPECT_GE(Loader()->LoadingProgress(), lastProgress) << "the bar never goes back";
        lastProgress = Loader()->LoadingProgress();
        driver.Step();
        ++buildFrames;
    }
    ASSERT_NE(app.scenes().activeScene(), old);
    EXPECT_GE(buildFrames, 3) << "spread over frames";
    driver.Step();  // its first frame, as the one built at once had
    EXPECT_EQ(ActiveTree(app), whole) << "the same objects, in the same order, awake together";
    // The tap below needs the panel gone, as it would otherwise cover the button.
    ASSERT_TRUE(driver.StepUntil([&] { return !Loader()->IsChanging(); }, 120));
    EXPECT_TRUE(TapPath("Canvas/SettingButton")) << "awake and on screen";
}
