/*
 * Checks that the sound, music and vibration switches load from the store, raise events on real
 * changes and are saved at once. The settings live in a singleton, so the fixture destroys it
 * around each test and the next Instance() call starts from that test's store. Handlers added by
 * Listen() log events in raised in firing order, while Disk() gives the saved side.
 */
#include "game/core/setting_system.h"

#include "data_fixture.h"

using namespace engine;
using nlohmann::json;

namespace {

struct SettingFixture : DataFixture {
    std::vector<std::string> raised;
    void SetUp() override {
        DataFixture::SetUp();
        SettingSystem::DestroyInstance();
    }
    void TearDown() override {
        // The handlers from Listen() capture this fixture, so the singleton goes before the
        // fixture does.
        SettingSystem::DestroyInstance();
        DataFixture::TearDown();
    }
    // Creates the singleton if there is none, so stored values must be seeded before this call.
    SettingSystem* Listen() {
        SettingSystem* s = SettingSystem::Instance();
        s->onSoundChanged.Add([this](bool on) { raised.push_back(on ? "sound on" : "sound off"); });
        s->onMusicChanged.Add([this](bool on) { raised.push_back(on ? "music on" : "music off"); });
        s->onVibrationChanged.Add([this](bool on) { raised.push_back(on ? "vibration on" : "vibration off"); });
        return s;
    }
};

}  // namespace

TEST_F(SettingFixture, EmptyStoreHasEverythingOn) {
    SettingSystem* s = Listen();
    EXPECT_TRUE(s->IsSoundOn());
    EXPECT_TRUE(s->IsMusicOn());
    EXPECT_TRUE(s->IsVibrationOn());
    EXPECT_TRUE(raised.empty());
    EXPECT_EQ(Disk(), json::object()) << "defaults are not written";
}

TEST_F(SettingFixture, EachSwitchRaisesOnChangeAndIsOnDiskAtOnce) {
    SettingSystem* s = Listen();
    s->SetSound(false);
    EXPECT_EQ(raised, (std::vector<std::string>{"sound off"}));
    EXPECT_EQ(Disk().at("sys_s_sound"), 0);
    s->SetSound(false);
    EXPECT_EQ(raised.size(), 1u) << "no change, no event";
    EXPECT_EQ(Disk().at("sys_s_sound"), 0);

    raised.clear();
    // Sound goes from off to on and music from on to off, but vibration was already on, so two
    // events and not three.
    s->SetProperties(true, false, true);
    EXPECT_EQ(raised, (std::vector<std::string>{"sound on", "music off"}));
    s->SetVibration(false);
    EXPECT_EQ(Disk(), (json{{"sys_s_sound", 1}, {"sys_s_music", 0}, {"sys_s_vibration", 0}}));

    CrashAndReopen();
    // The old instance still has the values in memory; only a new one shows that they come back
    // from disk.
    SettingSystem::DestroyInstance();
    s = SettingSystem::Instance();
    EXPECT_TRUE(s->IsSoundOn());
    EXPECT_FALSE(s->IsMusicOn());
    EXPECT_FALSE(s->IsVibrationOn());
}

TEST_F(SettingFixture, OnlyOneMeansOnAndAToggleCleansAStrayValue) {
    Seed({{"sys_s_sound", 7}, {"sys_s_music", 0}});
    SettingSystem* s = Listen();
    EXPECT_FALSE(s->IsSoundOn());
    EXPECT_EQ(s->Sound(), 7);
    EXPECT_FALSE(s->IsMusicOn());
    // With 7 stored, 7 != 1 is true, so the toggle asks for on and 1 replaces the 7.
    s->SetSound(s->Sound() != 1);  // how the settings popup toggles
    EXPECT_TRUE(s->IsSoundOn());
    EXPECT_EQ(raised, (std::vector<std::string>{"sound on"}));
    EXPECT_EQ(Disk().at("sys_s_sound"), 1);
}
