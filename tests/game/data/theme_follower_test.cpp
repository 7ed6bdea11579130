#include "game/data/theme_follower.h"

#include <vector>

#include "data_fixture.h"
#include "game/data/game_data.h"

using namespace engine;

namespace {

struct ThemeFollowerFixture : DataFixture {
    GameData* data = nullptr;
    std::vector<ThemeBackground> backgrounds;
    std::vector<ThemeFruit> fruits;

    void SetUp() override {
        DataFixture::SetUp();
        data = GameObject::Create("GameData")->AddComponent<GameData>();
    }
    ThemeFollower* Follow(GameObject& view) {
        return FollowThemes(
            view, [this](ThemeBackground t) { backgrounds.push_back(t); }, [this](ThemeFruit t) { fruits.push_back(t); });
    }
};

}  // namespace

// A view built inactive (as screens are) gets the current themes when it wakes, not
// before its builder is done with it; one built active gets them at once.
TEST_F(ThemeFollowerFixture, AViewGetsTheCurrentThemesWhenItWakesThenEveryChange) {
    data->SetThemeBackground(ThemeBackground::Halloween);
    GameObject* asleep = GameObject::Create("Asleep");
    asleep->SetActive(false);
    Follow(*asleep);
    EXPECT_TRUE(backgrounds.empty()) << "nothing before it wakes";
    asleep->SetActive(true);
    EXPECT_EQ(backgrounds, (std::vector<ThemeBackground>{ThemeBackground::Halloween}));
    EXPECT_EQ(fruits, (std::vector<ThemeFruit>{data->ThemeFruit()}));

    data->SetThemeFruit(ThemeFruit::Halloween);
    data->SetThemeBackground(ThemeBackground::Default);
    EXPECT_EQ(fruits.back(), ThemeFruit::Halloween);
    EXPECT_EQ(backgrounds.back(), ThemeBackground::Default);

    backgrounds.clear();
    GameObject* awake = GameObject::Create("Awake");
    Follow(*awake);
    EXPECT_EQ(backgrounds, (std::vector<ThemeBackground>{ThemeBackground::Default}))
        << "the first view heard nothing new; the second got the theme at once";
}

// The home screen is built again on every visit: a follower left listening would
// call into a destroyed screen.
TEST_F(ThemeFollowerFixture, ADestroyedViewHearsNoMoreChanges) {
    GameObject* view = GameObject::Create("Home");
    Follow(*view);
    ASSERT_EQ(backgrounds.size(), 1u);
    GameObject::Destroy(view);
    driver.Step();
    data->SetThemeBackground(ThemeBackground::Halloween);
    data->SetThemeFruit(ThemeFruit::Halloween);
    EXPECT_EQ(backgrounds.size(), 1u);
    EXPECT_EQ(fruits.size(), 1u);
}
