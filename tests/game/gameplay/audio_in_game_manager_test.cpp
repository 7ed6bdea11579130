/*
 * Tests in-game audio: how volume follows the sound and music switches, which source a new sound
 * takes, and how music fades. With its switch off, a sound effect or MusicManager's track still
 * plays, at volume 0, whereas the music of AudioInGameManager fades out and then stops. The tests
 * flip a switch in SettingSystem or call a play or stop method, then step driver, because fades
 * need frames to run.
 */
#include "game/gameplay/audio_in_game_manager.h"

#include <set>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/platform/resources.h"
#include "game/gameplay/music_manager.h"
#include "game/gameplay/play_presentation.h"
#include "presentation_fixture.h"

using namespace engine;

namespace {

struct AudioFixture : PresentationFixture {
    // Keeps the order of soundSources, so a position in the result matches the numbers in
    // soundSourceIndexPriority().
    std::vector<AudioSource*> Sources(AudioInGameManager* m) {
        std::vector<AudioSource*> out;
        for (auto& s : m->soundSources) out.push_back(s.Get());
        return out;
    }
};

}  // namespace

TEST_F(AudioFixture, SoundOffStillPlaysAtZeroAndTurningItOnRaisesEverySource) {
    SettingSystem::Instance()->SetSound(false);
    AudioInGameManager* audio = CreateAudioInGameManager(nullptr);
    ASSERT_EQ(AudioInGameManager::Instance(), audio);
    ASSERT_EQ(audio->soundSources.size(), 4u) << "the \"Sound\" children, not the music source";
    driver.Step();
    audio->PlayMergeSound();
    audio->PlayDropSound();
    // The first two sounds took sources 0 and 1 in turn; the explosion further down takes source
    // 2.
    auto sources = Sources(audio);
    EXPECT_TRUE(sources[0]->isPlaying());
    EXPECT_TRUE(sources[1]->isPlaying());
    EXPECT_EQ(sources[0]->volume(), 0.f);
    EXPECT_EQ(sources[1]->volume(), 0.f);

    // No driver step follows, so the new volume has to be set inside the change event itself, also
    // on the sources that are idle.
    SettingSystem::Instance()->SetSound(true);
    for (AudioSource* s : sources) EXPECT_EQ(s->volume(), 1.f) << "at once, playing or not";
    EXPECT_TRUE(sources[0]->isPlaying());
    audio->PlayExplodeSound();
    EXPECT_EQ(sources[2]->volume(), 1.f);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(AudioFixture, WithThreeSourcesTheFourthSoundCutsTheOldest) {
    AudioClip::RegisterLoader();
    GameObject* go = GameObject::Create("Audio");
    // The object stays inactive while its children and musicSource are put in place, so the
    // manager finds them all when SetActive(true) starts it.
    go->SetActive(false);
    auto* music = GameObject::Create("Music", &go->transform())->AddComponent<AudioSource>();
    for (const char* name : {"Sound A", "Sound B", "Sound C"})
        GameObject::Create(name, &go->transform())->AddComponent<AudioSource>();
    // Has an AudioSource but no "Sound" in its name, so it must be left out, as must Music: five
    // sources in the tree, three collected.
    GameObject::Create("Voice", &go->transform())->AddComponent<AudioSource>();
    auto* audio = go->AddComponent<AudioInGameManager>();
    audio->musicSource = music;
    go->SetActive(true);
    ASSERT_EQ(audio->soundSources.size(), 3u);
    EXPECT_EQ(audio->soundSourceIndexPriority(), (std::vector<int>{0, 1, 2}));

    const char* paths[] = {"Sounds/Merge", "Sounds/Drop", "Sounds/Explode", "Sounds/Danger"};
    std::vector<std::shared_ptr<AudioClip>> clips;
    for (const char* p : paths) clips.push_back(Resources::Load<AudioClip>(p));
    for (auto& c : clips) ASSERT_TRUE(c);
    driver.Step();
    // Each sound takes the source at the front of the priority list, which then moves to the back:
    // {0,1,2} becomes {1,2,0}, {2,0,1}, {0,1,2} and, after the fourth sound, {1,2,0}. The fourth
    // therefore lands on source 0 and replaces the first clip.
    for (auto& c : clips) audio->PlaySound(c);
    driver.Step();

    std::set<const AudioClip*> playing;
    for (AudioSource* s : Sources(audio))
        if (s->isPlaying()) playing.insert(s->clip().get());
    EXPECT_EQ(playing, (std::set<const AudioClip*>{clips[1].get(), clips[2].get(), clips[3].get()}));
    EXPECT_EQ(Sources(audio)[0]->clip(), clips[3]) << "the least recently used source took the fourth";
    EXPECT_EQ(audio->soundSourceIndexPriority(), (std::vector<int>{1, 2, 0}));
}

TEST_F(AudioFixture, MusicSwitchFadesOutAndStopsThenRestartsWithAFadeIn) {
    AudioInGameManager* audio = CreateAudioInGameManager(nullptr);
    AudioSource* music = audio->musicSource.Get();
    driver.StepSeconds(0.3f);
    ASSERT_TRUE(music->isPlaying()) << "background music from the first frame";
    EXPECT_EQ(music->clip(), audio->musicClip);
    EXPECT_TRUE(music->loop);
    EXPECT_EQ(music->volume(), 1.f);

    // Paused game: the fade still runs, on unscaled time.
    Time::SetTimeScale(0);
    SettingSystem::Instance()->SetMusic(false);
    // The two checks bracket the fade-out: part way after 0.1 s, finished by 0.2 s. The source
    // must keep playing in between, or the fade would not be heard.
    driver.StepSeconds(0.1f);
    EXPECT_GT(music->volume(), 0.f);
    EXPECT_LT(music->volume(), 1.f);
    EXPECT_TRUE(music->isPlaying());
    driver.StepSeconds(0.1f);
    EXPECT_EQ(music->volume(), 0.f);
    EXPECT_FALSE(music->isPlaying()) << "stopped once faded";

    // Had the source only been muted, its position would have moved on during this wait; a time()
    // near zero shows a true restart.
    driver.StepSeconds(2);
    SettingSystem::Instance()->SetMusic(true);
    EXPECT_TRUE(music->isPlaying());
    EXPECT_LT(music->time(), 0.05f) << "from the beginning";
    // Brackets the fade-in the same way: still rising after 0.1 s, complete by 0.25 s.
    driver.StepSeconds(0.1f);
    EXPECT_GT(music->volume(), 0.f);
    EXPECT_LT(music->volume(), 1.f);
    driver.StepSeconds(0.15f);
    EXPECT_EQ(music->volume(), 1.f);
}

TEST_F(AudioFixture, EndGameMusicPlaysOnceAndStopsOnRequest) {
    AudioInGameManager* audio = CreateAudioInGameManager(nullptr);
    AudioSource* music = audio->musicSource.Get();
    driver.Step(2);
    // Both calls come in the same frame, so the fade-out has not finished when the end-game clip
    // starts. If it lived on, it would silence and stop the new clip.
    audio->StopBackgroundMusic();
    audio->PlayEndgameMusic();
    driver.StepSeconds(0.3f);
    EXPECT_TRUE(music->isPlaying()) << "a new fade replaces the pending fade-out";
    EXPECT_EQ(music->clip(), audio->endGameClip);
    EXPECT_FALSE(music->loop);
    EXPECT_EQ(music->volume(), 1.f);
    audio->StopEndgameMusic();
    driver.StepSeconds(0.2f);
    EXPECT_FALSE(music->isPlaying());
}

TEST_F(AudioFixture, MusicManagerFollowsTheMusicSwitchWithItsScale) {
    AudioClip::RegisterLoader();
    SettingSystem::Instance()->SetMusic(false);
    GameObject* go = GameObject::Create("Music");
    auto* source = go->AddComponent<AudioSource>();
    auto* manager = go->AddComponent<MusicManager>();
    manager->audioSource = source;
    manager->music = Resources::Load<AudioClip>("Sounds/BackgroundMusic");
    manager->volumeScale = 0.5f;
    driver.Step();
    EXPECT_TRUE(source->isPlaying());
    EXPECT_TRUE(source->loop);
    EXPECT_EQ(source->volume(), 0.f);
    // MusicManager has no fade: the volume is the switch times volumeScale, 1 * 0.5 = 0.5, with no
    // frame in between.
    SettingSystem::Instance()->SetMusic(true);
    EXPECT_EQ(source->volume(), 0.5f);
    GameObject::Destroy(go);
    // Lets the destruction take effect. A handler still attached after it would be called on a
    // dead manager by the next SetMusic.
    driver.Step();
    SettingSystem::Instance()->SetMusic(false);  // no listener left behind
    EXPECT_EQ(SettingSystem::Instance()->onMusicChanged.Count(), 0u);
}
