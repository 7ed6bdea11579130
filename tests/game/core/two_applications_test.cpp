// Two applications in one process (a test beside the game, a verifier) keep apart
// everything that outlives a scene: what one sets, loads or counts, the other never sees.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/platform/resources.h"
#include "engine/ui/font.h"
#include "engine/ui/rich_text.h"
#include "game/core/setting_system.h"
#include "game/gameplay/autoplay_bot.h"

using namespace engine;

namespace {

// One kind of state: what the first application does to it, and whether the second
// still sees it as fresh afterwards.
struct StateCase {
    const char* name;
    std::function<void()> changeInFirst;
    std::function<bool()> freshInSecond;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class TwoApplications : public ::testing::TestWithParam<StateCase> {};

std::shared_ptr<Font> g_firstFont;  // the first application's font, held across the switch

TEST_P(TwoApplications, WhatTheFirstChangesTheSecondDoesNotSee) {
    const StateCase& c = GetParam();
    Application first;
    Application second;  // current from here on

    first.MakeCurrent();
    c.changeInFirst();
    second.MakeCurrent();
    EXPECT_TRUE(c.freshInSecond()) << c.name << " leaked from the first application into the second";
    first.MakeCurrent();
    EXPECT_FALSE(c.freshInSecond()) << c.name << ": the first application lost its own change";
    second.MakeCurrent();  // so the two unwind in order
    g_firstFont.reset();
}

INSTANTIATE_TEST_SUITE_P(
    State, TwoApplications,
    ::testing::Values(
        StateCase{"font default path", [] { Font::SetDefaultPath("/first/only.ttf"); },
                  [] { return Font::DefaultPath() != "/first/only.ttf"; }},
        StateCase{"fonts loaded", [] { g_firstFont = Font::Default(23); },
                  [] {
                      // Each application loads its own copy; the first's is never handed out.
                      std::shared_ptr<Font> here = Font::Default(23);
                      return !here || here != g_firstFont;
                  }},
        StateCase{"rich text sprites", [] { RichText::SetDefaultSpriteAsset(std::make_shared<SpriteAsset>()); },
                  [] { return RichText::DefaultSpriteAsset() == nullptr; }},
        StateCase{"prefabs", [] { Resources::RegisterPrefab("two_apps/first", [](Transform*) { return nullptr; }); },
                  [] { return !Resources::HasPrefab("two_apps/first"); }},
        StateCase{"resource roots", [] { Resources::SetRoots({"/first/root"}); },
                  [] { return Resources::Roots().empty() || Resources::Roots().front() != "/first/root"; }},
        StateCase{"autoplay stats", [] { AutoplayStats::Get().merges = 41; },
                  [] { return AutoplayStats::Get().merges == 0; }},
        StateCase{"settings instance",
                  [] {
                      SettingSystem::Instance();
                      EXPECT_TRUE(SettingSystem::IsNotNull());
                  },
                  [] { return !SettingSystem::IsNotNull(); }}),
    [](const ::testing::TestParamInfo<StateCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

// Counts into its own application's stats every frame it runs.
struct MergeEveryFrame : Behaviour {
    void Update() override { ++AutoplayStats::Get().merges; }
};

TEST(TwoApplicationsInTurn, EachFrameReachesItsOwnApplication) {
    // Both games live at once and are stepped alternately, as a verifier beside the
    // game would; neither is current outside its frames.
    Application a;
    GameObject::Create("a")->AddComponent<MergeEveryFrame>();
    Application b;
    GameObject::Create("b")->AddComponent<MergeEveryFrame>();
    FrameDriver da(a), db(b);
    for (int i = 0; i < 5; ++i) {
        da.Step();
        db.Step(2);
    }
    a.MakeCurrent();
    EXPECT_EQ(AutoplayStats::Get().merges, 5);
    b.MakeCurrent();
    EXPECT_EQ(AutoplayStats::Get().merges, 10);
}

// What one game of a seed draws, alone.
std::vector<int> DrawsOfSeed(uint64_t seed, int n) {
    Random::InitState(seed);
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(Random::Range(0, 1 << 20));
    return out;
}

TEST(TwoApplicationsInTurn, DifferentSeedsDrawTheirOwnStreams) {
    std::vector<int> aloneA, aloneB;
    {
        Application solo;
        aloneA = DrawsOfSeed(101, 8);
        aloneB = DrawsOfSeed(202, 8);
    }
    Application a;
    Random::InitState(101);
    Application b;
    Random::InitState(202);
    std::vector<int> drawnA, drawnB;
    for (int i = 0; i < 8; ++i) {
        a.MakeCurrent();
        drawnA.push_back(Random::Range(0, 1 << 20));
        b.MakeCurrent();
        drawnB.push_back(Random::Range(0, 1 << 20));
    }
    EXPECT_EQ(drawnA, aloneA);
    EXPECT_EQ(drawnB, aloneB);
}

TEST(TwoApplicationsInTurn, ASeedSetBeforeTheApplicationIsItsSeedAndRelaunchesContinueIt) {
    Random::InitState(303);
    const int first = Random::Range(0, 1 << 20);
    const int second = Random::Range(0, 1 << 20);
    Random::InitState(303);
    {
        Application app;
        EXPECT_EQ(Random::Range(0, 1 << 20), first);
    }
    Application relaunched;
    EXPECT_EQ(Random::Range(0, 1 << 20), second) << "one stream across applications made one after another";
}

TEST(TwoApplicationsInTurn, SettingsSwitchedInOneStayInIt) {
    Application a;
    SettingSystem* inA = SettingSystem::Instance();
    Application b;
    SettingSystem* inB = SettingSystem::Instance();
    ASSERT_NE(inA, inB);
    const bool soundInB = inB->IsSoundOn();
    a.MakeCurrent();
    inA->SetSound(!soundInB);
    EXPECT_EQ(SettingSystem::Instance(), inA);
    b.MakeCurrent();
    EXPECT_EQ(SettingSystem::Instance()->IsSoundOn(), soundInB);
}

}  // namespace
