/*
 * Checks how sound sources, clips and the choice of audio output behave, using WAV and Ogg bytes
 * built in memory so that clip lengths are known exactly. The source tests drive a private
 * application frame by frame: a half-second clip is thirty steps of 1/60 s, so its end can be
 * asserted to the frame. Results are read from the source and from the voices of the back end
 * behind it. The loading test writes its bytes to disk and goes through the resource system.
 * Resource roots and the log sink are set through static calls, so the tests that replace them set
 * them back at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/core.h"
#include "engine/core/log.h"
#include "engine/platform/resources.h"

using namespace engine;

namespace {

// Low byte first, as RIFF and Ogg store their numbers: 0x1234 becomes 0x34, 0x12. Put32 relies on
// this and writes its low half first.
void Put16(std::vector<uint8_t>& b, uint16_t v) { b.push_back(v & 0xff); b.push_back(v >> 8); }
void Put32(std::vector<uint8_t>& b, uint32_t v) { Put16(b, v & 0xffff); Put16(b, v >> 16); }
void PutTag(std::vector<uint8_t>& b, const char* t) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(t[i])); }

// 16-bit PCM of `seconds` of silence.
std::vector<uint8_t> MakeWav(float seconds, int rate, int channels) {
    // A fraction of a frame is cut off. 0.5 s at 22050 Hz gives 11025 frames, which is 22050 data
    // bytes in mono.
    uint32_t frames = uint32_t(seconds * rate);
    uint32_t data = frames * channels * 2;
    std::vector<uint8_t> b;
    // The RIFF size leaves out its own tag and size field, so it is 36 header bytes plus the data:
    // 22086 for that half second.
    PutTag(b, "RIFF"); Put32(b, 36 + data); PutTag(b, "WAVE");
    PutTag(b, "fmt "); Put32(b, 16); Put16(b, 1); Put16(b, uint16_t(channels)); Put32(b, rate);
    // These three must agree with the two bytes a sample counted above, or a reader would work out
    // a wrong length.
    Put32(b, rate * channels * 2); Put16(b, uint16_t(channels * 2)); Put16(b, 16);
    PutTag(b, "data"); Put32(b, data);
    b.resize(b.size() + data, 0);
    return b;
}

// Two Ogg pages: the Vorbis identification header, and a last page whose granule
// position is the length in samples. Enough for the header reader.
std::vector<uint8_t> MakeOggHeaderOnly(uint64_t samples, int rate, int channels) {
    auto page = [](std::vector<uint8_t>& b, uint64_t granule, const std::vector<uint8_t>& packet) {
        PutTag(b, "OggS"); b.push_back(0); b.push_back(0);
        Put32(b, uint32_t(granule)); Put32(b, uint32_t(granule >> 32));
        // Serial number, page number, checksum. Both pages carry page number 0 and a zero
        // checksum, so this suits a reader that checks neither.
        Put32(b, 1); Put32(b, 0); Put32(b, 0);
        // One segment, whose length is a single byte below 255, so the packet must be short; the
        // two made here are 30 and 20 bytes.
        b.push_back(1); b.push_back(uint8_t(packet.size()));
        for (uint8_t x : packet) b.push_back(x);
    };
    std::vector<uint8_t> id = {1, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, uint8_t(channels)};
    // The rate has to follow the channel count directly, at offset 12; the padding to 30 bytes
    // zeroes the remaining header fields.
    Put32(id, rate);
    id.resize(30, 0);
    std::vector<uint8_t> b;
    page(b, 0, id);
    page(b, samples, std::vector<uint8_t>(20, 0));
    return b;
}

// The member order matters: the driver and the audio reference are both made from the app, which
// must exist before them and outlive them.
struct AudioFixture : ::testing::Test {
    Application app;
    FrameDriver driver{app, 1.f / 60.f};
    AudioSystem& audio = app.Get<AudioSystem>();

    // The source comes back silent; the test calls Play itself. The pointer is good until its
    // object is destroyed.
    AudioSource* MakeSource(float clipSeconds, bool loop = false) {
        GameObject* go = GameObject::Create("Sound");
        auto* s = go->AddComponent<AudioSource>();
        s->SetClip(AudioClip::FromMemory(MakeWav(clipSeconds, 22050, 1), "test"));
        s->loop = loop;
        return s;
    }
};

}  // namespace

TEST_F(AudioFixture, NullBackEndIsWhatTestsGetAndStillTimesClips) {
    EXPECT_FALSE(audio.usingDevice());
    AudioSource* s = MakeSource(0.5f);
    s->Play();
    EXPECT_TRUE(s->isPlaying());
    driver.Step(29);
    EXPECT_TRUE(s->isPlaying()) << "29 frames are less than half a second";
    EXPECT_NEAR(s->time(), 29.f / 60.f, 1e-4f);
    driver.Step(1);
    EXPECT_FALSE(s->isPlaying()) << "the clip ended after its length";
}

TEST_F(AudioFixture, PlaybackSemanticsOverFrames) {
    struct Case {
        const char* what;
        bool loop;
        float timeScale;
        int pauseAtFrame;    // -1: never
        int unpauseAtFrame;  // -1: never
        int stopAtFrame;     // -1: never
        int frames;
        bool playingAtEnd;
    };
    // Read the frame numbers against a clip of 30 frames. Pausing at 10 and resuming at 100 leaves
    // 20 frames to play, so after 110 frames ten are still left and after 121 the clip is over.
    const Case cases[] = {
        {"a looping clip outlives its length", true, 1, -1, -1, -1, 120, true},
        {"stop ends a looping clip at once", true, 1, -1, -1, 10, 11, false},
        {"audio runs on real time while game time stands still", false, 0, -1, -1, -1, 31, false},
        {"a paused clip keeps its place", false, 1, 10, 100, -1, 110, true},
        {"after unpausing it ends on time", false, 1, 10, 100, -1, 121, false},
        {"paused is not playing", false, 1, 10, -1, -1, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Time::SetTimeScale(c.timeScale);
        AudioSource* s = MakeSource(0.5f, c.loop);
        s->Play();
        for (int f = 0; f < c.frames; ++f) {
            // Changes come before the step of their frame, so a pause at frame 10 lets frames 0 to
            // 9 play.
            if (f == c.pauseAtFrame) s->Pause();
            if (f == c.unpauseAtFrame) s->UnPause();
            if (f == c.stopAtFrame) s->Stop();
            driver.Step();
        }
        EXPECT_EQ(s->isPlaying(), c.playingAtEnd);
        GameObject::Destroy(&s->gameObject());
        // Destroy waits for the frame to run, so without this step the last case's object would
        // still be there when the voices are counted.
        driver.Step();
        Time::SetTimeScale(1);
    }
    EXPECT_EQ(audio.backend().AliveVoiceCount(), 0) << "destroyed sources leave no voices behind";
}

TEST_F(AudioFixture, OneShotsOverlapFollowTheSourceVolumeAndDoNotCountAsPlaying) {
    AudioSource* s = MakeSource(1.f);
    auto blip = AudioClip::FromMemory(MakeWav(0.25f, 22050, 1), "blip");
    s->PlayOneShot(blip, 0.5f);
    s->PlayOneShot(blip, 1.f);
    EXPECT_FALSE(s->isPlaying());
    EXPECT_EQ(s->oneShotCount(), 2);
    s->Play();
    s->SetVolume(0.4f);  // what a fade tween does each frame
    EXPECT_FLOAT_EQ(audio.backend().Volume(s->voice()), 0.4f);
    // A one-shot's own scale multiplies the source's present volume, 0.4 * 0.5 = 0.2, although the
    // shot began before the volume changed.
    EXPECT_FLOAT_EQ(audio.backend().Volume(s->oneShotVoice(0)), 0.2f);
    s->SetMute(true);
    EXPECT_FLOAT_EQ(audio.backend().Volume(s->voice()), 0.f);
    EXPECT_TRUE(s->isPlaying()) << "muted still plays";
    // Outlasts the 0.25 s blips but not the 1 s clip, so the two kinds of voice can be told apart.
    driver.StepSeconds(0.3f);
    EXPECT_EQ(s->oneShotCount(), 0);
    EXPECT_TRUE(s->isPlaying());
    s->SetVolume(3.f);
    EXPECT_FLOAT_EQ(s->volume(), 1.f);
}

TEST_F(AudioFixture, PlayOnAwakeStartsOnTheNextFrameAndDisablingStops) {
    GameObject* go = GameObject::Create("Music");
    auto* s = go->AddComponent<AudioSource>();
    // Configured after AddComponent, as code-built scenes do.
    s->playOnAwake = true;
    s->loop = true;
    EXPECT_FALSE(s->isPlaying());
    driver.Step();
    EXPECT_FALSE(s->isPlaying()) << "no clip yet when it was enabled";
    s->SetClip(AudioClip::FromMemory(MakeWav(0.2f, 22050, 1), "music"));
    // Switching the object off and on enables the source a second time, now with a clip to start.
    go->SetActive(false);
    go->SetActive(true);
    driver.Step();
    EXPECT_TRUE(s->isPlaying());
    go->SetActive(false);
    EXPECT_FALSE(s->isPlaying());
    EXPECT_EQ(audio.backend().AliveVoiceCount(), 0);
}

TEST_F(AudioFixture, ReplacingTheBackEndNeverConfusesOldVoicesWithNewOnes) {
    AudioSource* s = MakeSource(1.f);
    s->Play();
    // Opening again replaces the back end and ends its voices. The source s still holds its old
    // handle, which must not match the voice that t is given next.
    audio.Open(AudioMode::Null);
    EXPECT_FALSE(s->isPlaying());
    AudioSource* t = MakeSource(1.f);
    t->Play();
    EXPECT_FALSE(s->isPlaying()) << "the new voice in the same slot is not s's";
    EXPECT_TRUE(t->isPlaying());
}

TEST_F(AudioFixture, DeviceModeOpensTheMixerOrFallsBackToSilence) {
    // Tests run with SDL's dummy audio driver; either way the source API must hold.
    bool device = audio.Open(AudioMode::Device);
    EXPECT_EQ(device, audio.usingDevice());
    // Five seconds leave plenty of room in case a device plays on by itself; no frames are stepped
    // here.
    AudioSource* s = MakeSource(5.f);
    s->Play();
    EXPECT_TRUE(s->isPlaying());
    s->Pause();
    EXPECT_FALSE(s->isPlaying());
    s->UnPause();
    EXPECT_TRUE(s->isPlaying());
    s->Stop();
    EXPECT_FALSE(s->isPlaying());
    audio.Open(AudioMode::Null);
}

TEST(AudioModeTest, HeadlessAndScreenshotRunsAreSilent) {
    const char* headless[] = {"fruittank", "--scene", "Play", "--headless"};
    const char* shot[] = {"fruittank", "--screenshot", "a.png"};
    const char* windowed[] = {"fruittank", "--scene", "Home"};
    EXPECT_EQ(AudioSystem::ModeFromArgs(4, headless), AudioMode::Null);
    EXPECT_EQ(AudioSystem::ModeFromArgs(3, shot), AudioMode::Null);
    EXPECT_EQ(AudioSystem::ModeFromArgs(3, windowed), AudioMode::Device);
}

TEST(AudioClipTest, ClipsLoadByResourcePathWithTheirLength) {
    namespace fs = std::filesystem;
    fs::path root = fs::path(FT_TEST_BINARY_DIR) / "audio_clip_test_assets";
    fs::create_directories(root / "Sounds");
    auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        // The stream is a temporary, so the file is closed and flushed when this statement ends,
        // before a load reads it.
        std::ofstream(root / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            std::streamsize(bytes.size()));
    };
    write("Sounds/Mono.wav", MakeWav(1.5f, 22050, 1));
    write("Sounds/Stereo.wav", MakeWav(0.25f, 44100, 2));
    write("Sounds/Tune.ogg", MakeOggHeaderOnly(44100 * 3, 44100, 2));
    // Starts like a WAV but stops before the first format field.
    write("Sounds/Broken.wav", {'R', 'I', 'F', 'F', 1, 2, 3});
    auto oldRoots = Resources::Roots();
    Resources::SetRoots({root});
    AudioClip::RegisterLoader();

    struct Case { const char* path; bool found; float length; int channels; };
    const Case cases[] = {
        {"Sounds/Mono", true, 1.5f, 1},
        {"Sounds/Stereo", true, 0.25f, 2},
        {"Sounds/Tune", true, 3.f, 2},
        {"Sounds/Broken", false, 0, 0},
        {"Sounds/Missing", false, 0, 0},
        {"../Sounds/Mono", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto clip = Resources::Load<AudioClip>(c.path);
        ASSERT_EQ(clip != nullptr, c.found);
        if (!clip) continue;
        EXPECT_NEAR(clip->length(), c.length, 1e-4f);
        EXPECT_EQ(clip->channels(), c.channels);
        EXPECT_EQ(clip->name(), c.path);
    }
    // The handles are compared, not the sound data: both loads must give the same object.
    EXPECT_EQ(Resources::Load<AudioClip>("Sounds/Mono"), Resources::Load<AudioClip>("Sounds/Mono")) << "cached";
    Resources::SetRoots(oldRoots);
}

TEST_F(AudioFixture, AMissingClipIsLoggedOnceNotOnEveryPlay) {
    std::vector<std::string> warnings;
    // The sink writes into a local vector, so it has to be removed before the vector goes out of
    // scope.
    Log::SetSink([&](LogLevel level, const std::string& line) {
        if (level != LogLevel::Info) warnings.push_back(line);
    });
    GameObject* go = GameObject::Create("Silent");
    auto* s = go->AddComponent<AudioSource>();
    // Forty requests without a clip may leave one line between them. The twenty loads further down
    // add the second, which makes the two expected in total.
    for (int i = 0; i < 20; ++i) {
        s->Play();
        s->PlayOneShot(nullptr);
        driver.Step();
    }
    // A clip asked for by a path that does not exist: one line for the path, however often.
    AudioClip::RegisterLoader();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Resources::Load<AudioClip>("Sounds/NoSuchClip"), nullptr);
    Log::SetSink(nullptr);
    Resources::ClearCache();
    ASSERT_EQ(warnings.size(), 2u) << (warnings.empty() ? "" : warnings.front());
    EXPECT_NE(warnings[0].find("AUDIO: Silent"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("Sounds/NoSuchClip"), std::string::npos) << warnings[1];
}
