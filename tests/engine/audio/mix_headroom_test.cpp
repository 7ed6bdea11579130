// The mix never clips: the mixer's headroom gain for any number of voices, and the
// game's clips leaving room for the play scene's sources at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/voice_table.h"

using namespace engine;

namespace {

std::vector<uint8_t> SilentWav() {
    const uint8_t header[44] = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                16,  0,   0,   0,   1,  0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xac, 0, 0,
                                2,   0,   16,  0,   'd', 'a', 't', 'a', 4, 0, 0, 0};
    std::vector<uint8_t> b(header, header + 44);
    b.resize(48, 0);
    return b;
}

// Largest |sample| of a 16-bit PCM WAV, 0..1.
float WavPeak(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &b[at + 4], 4);
        if (std::memcmp(&b[at], "data", 4) == 0) {
            int peak = 0;
            for (size_t i = at + 8; i + 1 < std::min(b.size(), at + 8 + size); i += 2) {
                int16_t v = 0;
                std::memcpy(&v, &b[i], 2);
                peak = std::max(peak, std::abs(int(v)));
            }
            return float(peak) / 32767.f;
        }
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << "no data in " << file;
    return 1;
}

}  // namespace

TEST(MixHeadroom, AnyNumberOfVoicesSumsToAtMostFullScale) {
    detail::VoiceTable table;
    auto clip = AudioClip::FromMemory(SilentWav(), "loud");
    ASSERT_NE(clip, nullptr);
    clip->peak = 0.3f;
    EXPECT_FLOAT_EQ(table.HeadroomGain(false), 1.f) << "nothing plays";
    for (int n = 1; n <= 12; ++n) {
        table.Claim(table.FreeSlot(), clip, VoiceDef{.volume = 0.9f});
        const float sum = 0.3f * 0.9f * float(n);
        const float gain = table.HeadroomGain(false);
        EXPECT_LE(sum * gain, 1.f + 1e-5f) << n << " voices";
        if (sum <= 1.f) EXPECT_FLOAT_EQ(gain, 1.f) << n << " voices fit without lowering the mix";
        else EXPECT_NEAR(sum * gain, 1.f, 1e-5f) << n << " voices use the whole range, no less";
    }
    for (detail::Voice& v : table.voices()) v.paused = true;
    EXPECT_FLOAT_EQ(table.HeadroomGain(false), 1.f) << "paused voices make no sound";
    EXPECT_FLOAT_EQ(table.HeadroomGain(true), 1.f);
}

// The play scene plays the music and four sound sources: together, at full volume,
// their peaks stay within full scale, so play never needs the mixer to step in.
TEST(MixHeadroom, TheMusicAndTheFourPlaySourcesTogetherNeverClip) {
    const std::filesystem::path dir = std::filesystem::path(FT_SOURCE_DIR) / "assets" / "Sounds";
    const float music = std::max(WavPeak(dir / "BackgroundMusic.wav"), WavPeak(dir / "EndGame.wav"));
    std::vector<float> sounds;
    for (const char* name : {"Drop", "Merge", "Explode", "Danger", "Cry1", "Cry2", "BigMerge"})
        sounds.push_back(WavPeak(dir / (std::string(name) + ".wav")));
    std::sort(sounds.rbegin(), sounds.rend());
    const float worst = music + sounds[0] + sounds[1] + sounds[2] + sounds[3];
    EXPECT_LE(worst, 1.0f + 1e-3f) << "music " << music << " + the four loudest sounds";
    EXPECT_GT(sounds[0], 0.1f) << "and still clearly heard";
}
