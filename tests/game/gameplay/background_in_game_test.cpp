/*
 * Checks which theme art the in-game backdrop shows, when it changes, and where the tank sits in
 * the world. The theme lives in GameData and is read when a backdrop is created, so tests set it
 * first; later changes reach a backdrop only if it was created with the runtime flag, through
 * OnBackgroundThemeChange. Expected sprites come from Art(), which builds its paths with
 * BackgroundInGame::SpritePath.
 */
#include "game/gameplay/background_in_game.h"

#include "engine/render/image.h"
#include "game/data/game_data.h"
#include "game/gameplay/play_presentation.h"
#include "presentation_fixture.h"

using namespace engine;

namespace {

struct BackgroundFixture : PresentationFixture {
    GameData* data = nullptr;
    void SetUp() override {
        PresentationFixture::SetUp();
        // Made before any backdrop, since a backdrop takes its theme from here.
        data = GameObject::Create("GameData")->AddComponent<GameData>();
    }
    // The tests compare the returned pointers, not pixels, so they rely on LoadSprite giving the
    // same Sprite for the same path.
    static std::shared_ptr<Sprite> Art(ThemeBackground theme, const char* name) {
        return Images::LoadSprite(BackgroundInGame::SpritePath(theme, name));
    }
};

}  // namespace

TEST_F(BackgroundFixture, DefaultThemeWithoutRuntimeKeepsTheScenesArt) {
    BackgroundInGame* bg = CreateBackgroundInGame(nullptr, false);
    driver.Step();
    EXPECT_EQ(bg->background.sprite(), Art(ThemeBackground::Default, "Wall_BG"));
    EXPECT_EQ(bg->tankFrame->sprite, Art(ThemeBackground::Default, "Frame_Tank_ingame"));
    data->SetThemeBackground(ThemeBackground::Halloween);
    EXPECT_EQ(bg->background.sprite(), Art(ThemeBackground::Default, "Wall_BG")) << "not listening";
    EXPECT_EQ(data->OnBackgroundThemeChange.Count(), 0u);
}

TEST_F(BackgroundFixture, ReadsTheThemeWhenCreatedAndFollowsItAtRuntime) {
    data->SetThemeBackground(ThemeBackground::Halloween);
    BackgroundInGame* still = CreateBackgroundInGame(nullptr, false);
    BackgroundInGame* live = CreateBackgroundInGame(nullptr, true);
    const char* names[] = {"Wall_BG", "pattern_BG", "Floor_BG", "Tank_ingame", "Frame_Tank_ingame"};
    // Reads the sprites afresh on each call, in the order of names, so it can be used again after
    // a theme change.
    auto targets = [](BackgroundInGame* b) {
        return std::vector<std::shared_ptr<Sprite>>{b->background.sprite(), b->pattern.sprite(), b->floor.sprite(),
                                                    b->tankInGame->sprite, b->tankFrame->sprite};
    };
    for (BackgroundInGame* b : {still, live})
        for (size_t i = 0; i < 5; ++i) {
            // Guards the comparison below: if the art failed to load, two null pointers would
            // count as equal.
            ASSERT_TRUE(Art(ThemeBackground::Halloween, names[i]));
            EXPECT_EQ(targets(b)[i], Art(ThemeBackground::Halloween, names[i])) << names[i];
        }

    data->SetThemeBackground(ThemeBackground::Default);
    // One change of theme, two outcomes: live switches all five sprites, while still keeps the set
    // it was created with.
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(targets(live)[i], Art(ThemeBackground::Default, names[i])) << names[i];
        EXPECT_EQ(targets(still)[i], Art(ThemeBackground::Halloween, names[i])) << names[i];
    }
    GameObject::Destroy(&live->gameObject());
    driver.Step();
    EXPECT_EQ(data->OnBackgroundThemeChange.Count(), 0u) << "unsubscribed when destroyed";
    data->SetThemeBackground(ThemeBackground::Halloween);  // must not touch the dead backdrop
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(BackgroundFixture, UIImagesTakeTheThemeToo) {
    data->SetThemeBackground(ThemeBackground::Halloween);
    GameObject* go = GameObject::Create("Backdrop");
    // Kept inactive until wall and pattern are assigned, because the art is applied on activation;
    // the sprites are checked right after it, without a driver step.
    go->SetActive(false);
    auto* wall = GameObject::Create("Wall", &go->transform())->AddComponent<Image>();
    auto* pattern = GameObject::Create("Pattern", &go->transform())->AddComponent<Image>();
    // Hidden beforehand so that the later activeSelf() check proves the theming switched it on.
    pattern->gameObject().SetActive(false);
    auto* bg = go->AddComponent<BackgroundInGame>();
    bg->background = wall;
    bg->pattern = pattern;
    go->SetActive(true);
    EXPECT_EQ(wall->sprite, Art(ThemeBackground::Halloween, "Wall_BG"));
    EXPECT_EQ(pattern->sprite, Art(ThemeBackground::Halloween, "pattern_BG"));
    EXPECT_TRUE(pattern->gameObject().activeSelf()) << "the pattern is shown with its theme";
    // The floor and both tank images were not assigned, and applying a theme has to pass over such
    // empty slots.
    EXPECT_FALSE(bg->floor.exists());
}

TEST_F(BackgroundFixture, TankInsideSpansTheWallsAndSitsOnTheFloor) {
    BackgroundInGame* bg = CreateBackgroundInGame(nullptr);
    Rect glass = bg->tankInGame->bounds();
    // The art's inside spans 720 of its 840 px and ends 40 px above its bottom.
    const float unitsPerPx = glass.width / 840.f;
    // The side borders are (840 - 720) / 2 = 60 px each, so the inside runs from 60 to 60 + 720 =
    // 780 px. As the two limits are equal and opposite, the middle of the glass, at 420 px, has to
    // lie at x = 0.
    EXPECT_NEAR(glass.x + 60 * unitsPerPx, -PlayPresentation::kTankInnerHalfWidth, 1e-3f);
    EXPECT_NEAR(glass.x + 780 * unitsPerPx, PlayPresentation::kTankInnerHalfWidth, 1e-3f);
    EXPECT_NEAR(glass.y + 40 * unitsPerPx, PlayPresentation::kFloorTopY, 1e-3f);
    Rect floor = bg->floor.renderer->bounds();
    // A Rect's y is its lower edge, so y + height is the top of the floor, which must meet the
    // inner bottom of the tank at the same height.
    EXPECT_NEAR(floor.y + floor.height, PlayPresentation::kFloorTopY, 1e-3f);
    Rect wall = bg->background.renderer->bounds();
    // Inequalities, because the wall may overhang this area but must not leave a gap at its left,
    // bottom or top edge.
    EXPECT_LE(wall.x, -5.625f);
    EXPECT_LE(wall.y, -10.f);
    EXPECT_GE(wall.y + wall.height, 10.f);
}
