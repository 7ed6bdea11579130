// Synthesises the game's sounds and music into 16-bit mono WAV files.
//
//   ft_synth_sounds [output folder]     (default: <source>/assets/Sounds)
//
// Everything is computed from fixed numbers (no randomness from the clock), so a run
// reproduces the committed files byte for byte.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef FT_SOURCE_DIR
#define FT_SOURCE_DIR "."
#endif

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

struct Noise {  // xorshift32: the same hiss on every run
    uint32_t s = 0x9e3779b9u;
    float Next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return float(s) / 2147483648.f - 1.f;
    }
};

double MidiHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

class Track {
public:
    explicit Track(double seconds, bool wrap = false) : _data(size_t(seconds * kRate), 0.f), _wrap(wrap) {}

    // Writes past the end wrap to the start for loops, so tails ring across the seam.
    void Add(long i, float v) {
        long n = long(_data.size());
        if (_wrap) i = ((i % n) + n) % n;
        if (i >= 0 && i < n) _data[size_t(i)] += v;
    }
    size_t size() const { return _data.size(); }
    std::vector<float>& data() { return _data; }

    /// A tone of summed harmonics (amplitude of harmonic k = partials[k-1]) with an
    /// attack and an exponential decay; glide bends the pitch by that many semitones.
    void Tone(double start, double dur, double hz, float amp, const std::vector<float>& partials, double attack,
              double decay, double glide = 0, double release = 0.03) {
        long first = long(start * kRate);
        long count = long((dur + release) * kRate);
        double phase[8] = {0};
        for (long j = 0; j < count; ++j) {
            double t = double(j) / kRate;
            double env = t < attack ? t / attack : std::exp(-(t - attack) / decay);
            if (t > dur) env *= std::max(0.0, 1.0 - (t - dur) / release);
            double f = hz * std::pow(2.0, glide * std::min(1.0, t / dur) / 12.0);
            double v = 0;
            for (size_t k = 0; k < partials.size() && k < 8; ++k) {
                phase[k] += 2 * kPi * f * double(k + 1) / kRate;
                v += partials[k] * std::sin(phase[k]);
            }
            Add(first + j, float(v * env * amp));
        }
    }

    /// Filtered noise burst: cutoff in Hz (one-pole low pass), exponential decay.
    void NoiseBurst(double start, double dur, float amp, double cutoff, double decay, Noise& noise) {
        long first = long(start * kRate);
        long count = long(dur * kRate);
        double a = 1.0 - std::exp(-2 * kPi * cutoff / kRate);
        double y = 0;
        for (long j = 0; j < count; ++j) {
            double t = double(j) / kRate;
            y += a * (noise.Next() - y);
            double fade = std::min({1.0, (dur - t) / 0.01, t / 0.002});
            Add(first + j, float(y * std::exp(-t / decay) * amp * fade));
        }
    }

    void Kick(double start, float amp) { Tone(start, 0.18, 110, amp, {1.f}, 0.002, 0.07, -14); }
    void Snare(double start, float amp, Noise& n) {
        NoiseBurst(start, 0.16, amp, 5000, 0.05, n);
        Tone(start, 0.08, 190, amp * 0.5f, {1.f}, 0.001, 0.04);
    }
    void Hat(double start, float amp, Noise& n) { NoiseBurst(start, 0.05, amp, 9000, 0.012, n); }

    /// Scales to a peak of `peak` and rounds off the loudest edges.
    void Finish(float peak) {
        float m = 1e-6f;
        for (float v : _data) m = std::max(m, std::fabs(v));
        for (float& v : _data) v = std::tanh(v / m * 1.2f) / std::tanh(1.2f) * peak;
    }

private:
    std::vector<float> _data;
    bool _wrap;
};

bool WriteWav(const std::filesystem::path& file, const std::vector<float>& samples) {
    std::ofstream out(file, std::ios::binary);
    if (!out) return false;
    auto u32 = [&](uint32_t v) { out.put(char(v)).put(char(v >> 8)).put(char(v >> 16)).put(char(v >> 24)); };
    auto u16 = [&](uint16_t v) { out.put(char(v)).put(char(v >> 8)); };
    uint32_t bytes = uint32_t(samples.size() * 2);
    out.write("RIFF", 4); u32(36 + bytes); out.write("WAVE", 4);
    out.write("fmt ", 4); u32(16); u16(1); u16(1); u32(kRate); u32(kRate * 2); u16(2); u16(16);
    out.write("data", 4); u32(bytes);
    for (float v : samples) u16(uint16_t(int16_t(std::lround(std::clamp(v, -1.f, 1.f) * 32767.f))));
    return bool(out);
}

const std::vector<float> kBell = {1.f, 0.f, 0.35f, 0.f, 0.12f, 0.f, 0.05f};
const std::vector<float> kPluck = {1.f, 0.45f, 0.25f, 0.12f, 0.06f};
const std::vector<float> kPad = {1.f, 0.3f, 0.12f, 0.05f};
const std::vector<float> kSine = {1.f};

Track Drop() {  // a soft "whoop" as the fruit leaves the cloud
    Track t(0.22);
    t.Tone(0, 0.16, 700, 0.8f, {1.f, 0.2f}, 0.004, 0.06, -9);
    return t;
}

Track Merge() {  // a bubbly pop rising into a small chime
    Track t(0.45);
    Noise n;
    t.NoiseBurst(0, 0.03, 0.25f, 3000, 0.008, n);
    t.Tone(0, 0.09, 420, 0.8f, {1.f, 0.3f}, 0.002, 0.05, 10);
    t.Tone(0.05, 0.3, MidiHz(84), 0.35f, kBell, 0.003, 0.09);
    t.Tone(0.09, 0.3, MidiHz(91), 0.25f, kBell, 0.003, 0.08);
    return t;
}

Track Explode() {  // a rounded burst, not a bang: the game is friendly
    Track t(0.7);
    Noise n;
    t.NoiseBurst(0, 0.6, 0.9f, 1400, 0.13, n);
    t.NoiseBurst(0, 0.1, 0.4f, 6000, 0.03, n);
    t.Tone(0, 0.35, 90, 0.9f, {1.f, 0.3f}, 0.002, 0.12, -10);
    return t;
}

Track Hammer() {  // a wooden knock on the fruit, with a short metallic ring
    Track t(0.45);
    Noise n;
    t.NoiseBurst(0, 0.05, 0.6f, 2500, 0.012, n);
    t.Tone(0, 0.12, 160, 1.0f, {1.f, 0.5f, 0.2f}, 0.001, 0.04, -7);
    t.Tone(0.004, 0.3, 1240, 0.22f, kBell, 0.002, 0.07);
    t.Tone(0.004, 0.3, 1860, 0.12f, kBell, 0.002, 0.05);
    return t;
}

Track Danger() {  // two-tone warning, three times
    Track t(0.95);
    for (int i = 0; i < 3; ++i) {
        t.Tone(i * 0.3, 0.12, MidiHz(81), 0.6f, {1.f, 0.f, 0.3f, 0.f, 0.1f}, 0.005, 0.3);
        t.Tone(i * 0.3 + 0.14, 0.12, MidiHz(76), 0.6f, {1.f, 0.f, 0.3f, 0.f, 0.1f}, 0.005, 0.3);
    }
    return t;
}

Track Click() {
    Track t(0.07);
    Noise n;
    t.Tone(0, 0.03, 1500, 0.7f, {1.f, 0.3f}, 0.001, 0.012, -5, 0.01);
    t.NoiseBurst(0, 0.012, 0.2f, 7000, 0.004, n);
    return t;
}

Track GetItem() {  // a rising sparkle: C E G C
    Track t(0.8);
    const int notes[] = {72, 76, 79, 84};
    for (int i = 0; i < 4; ++i) t.Tone(i * 0.07, 0.35, MidiHz(notes[i]), 0.45f, kBell, 0.003, 0.14);
    t.Tone(0.28, 0.45, MidiHz(96), 0.15f, kSine, 0.01, 0.15);
    return t;
}

Track UseGold() {  // coins: two bright pings
    Track t(0.5);
    Noise n;
    t.NoiseBurst(0, 0.02, 0.2f, 8000, 0.006, n);
    t.Tone(0, 0.08, MidiHz(83), 0.5f, {1.f, 0.f, 0.5f, 0.f, 0.3f}, 0.002, 0.05);
    t.Tone(0.07, 0.4, MidiHz(88), 0.55f, {1.f, 0.f, 0.5f, 0.f, 0.3f}, 0.002, 0.12);
    return t;
}

Track Cry(double from, double to) {  // a tiny squeak for the fruits
    Track t(0.3);
    t.Tone(0, 0.22, MidiHz(from), 0.6f, {1.f, 0.25f, 0.1f}, 0.01, 0.15, to - from);
    return t;
}

// 16 bars of 4/4 at 120 bpm = 32 s: C Am F G, four times; melody in C major
// pentatonic with a small variation on each pass; bass, pad, soft drums. Rendered
// into a wrapping buffer so the loop point is seamless.
Track BackgroundMusic() {
    const double beat = 0.5, bar = 4 * beat;
    const int bars = 16;
    Track t(bars * bar, true);
    Noise n;
    const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    const int roots[4] = {48, 45, 41, 43};
    // Melody per chord (eighth notes, 0 = rest), two versions alternating per pass.
    const int melodyA[4][8] = {{76, 0, 79, 76, 74, 0, 72, 0},
                               {72, 0, 76, 0, 74, 72, 69, 0},
                               {69, 72, 0, 74, 72, 0, 69, 0},
                               {67, 0, 71, 74, 0, 72, 74, 0}};
    const int melodyB[4][8] = {{79, 0, 81, 79, 76, 0, 79, 0},
                               {76, 0, 74, 72, 0, 69, 72, 0},
                               {72, 0, 74, 76, 77, 76, 74, 0},
                               {74, 0, 79, 0, 77, 74, 71, 0}};
    for (int b = 0; b < bars; ++b) {
        int c = b % 4, pass = b / 4;
        double s = b * bar;
        for (int note : chords[c]) t.Tone(s, bar * 0.95, MidiHz(note), 0.07f, kPad, 0.25, 2.5, 0, 0.2);
        for (int i = 0; i < 4; ++i) {  // bass: root on 1 and 3, fifth on the off beats
            int note = roots[c] + ((i % 2) ? 7 : 0);
            t.Tone(s + i * beat, beat * 0.8, MidiHz(note), 0.22f, kPluck, 0.005, 0.25);
        }
        const int(&mel)[8] = (pass % 2 == 0) ? melodyA[c] : melodyB[c];
        for (int i = 0; i < 8; ++i) {
            if (!mel[i]) continue;
            float accent = (i % 2 == 0) ? 1.f : 0.8f;
            t.Tone(s + i * beat / 2, beat * 0.45, MidiHz(mel[i]), 0.16f * accent, kBell, 0.004, 0.22);
        }
        // A quiet arpeggio in the second half of the tune keeps it moving.
        if (pass >= 2)
            for (int i = 0; i < 8; ++i)
                t.Tone(s + i * beat / 2 + beat / 4, beat * 0.2, MidiHz(chords[c][i % 3] + 12), 0.05f, kPluck, 0.003,
                       0.1);
        for (int i = 0; i < 4; ++i) {
            if (i % 2 == 0) t.Kick(s + i * beat, 0.32f);
            else t.Snare(s + i * beat, 0.10f, n);
            t.Hat(s + i * beat + beat / 2, 0.06f, n);
            t.Hat(s + i * beat, 0.035f, n);
        }
    }
    return t;
}

// A big merge (level 8 and up): a low thump under a rising fanfare and a shimmer.
Track BigMerge() {
    Track t(1.4);
    Noise n;
    t.Tone(0, 0.3, 70, 1.0f, {1.f, 0.4f}, 0.002, 0.16, -8);
    t.NoiseBurst(0, 0.5, 0.35f, 2200, 0.12, n);
    const int rise[] = {72, 76, 79, 84};
    for (int i = 0; i < 4; ++i) t.Tone(0.04 + i * 0.07, 0.45, MidiHz(rise[i]), 0.3f, kBell, 0.003, 0.25);
    for (int note : {60, 64, 67, 72}) t.Tone(0.3, 0.8, MidiHz(note), 0.1f, kPad, 0.02, 0.5, 0, 0.2);
    for (int i = 0; i < 10; ++i) t.Tone(0.32 + i * 0.05, 0.12, MidiHz(96 + (i % 3) * 3), 0.06f, kSine, 0.002, 0.05);
    return t;
}

// The home screen's tune: slower and softer than the game's, a loop of eight bars.
Track HomeMusic() {
    const double beat = 0.6, bar = 4 * beat;
    const int bars = 8;
    Track t(bars * bar, true);
    Noise n;
    const int chords[4][3] = {{53, 57, 60}, {60, 64, 67}, {57, 60, 64}, {55, 59, 62}};
    const int roots[4] = {41, 48, 45, 43};
    const int melody[8][4] = {{72, 0, 69, 72}, {76, 74, 72, 0}, {69, 72, 76, 0}, {74, 0, 71, 0},
                              {77, 76, 72, 0}, {79, 0, 76, 74}, {72, 0, 69, 72}, {71, 0, 67, 0}};
    for (int b = 0; b < bars; ++b) {
        int c = b % 4;
        double s = b * bar;
        for (int note : chords[c]) t.Tone(s, bar * 0.95, MidiHz(note), 0.06f, kPad, 0.4, 3.0, 0, 0.3);
        for (int i = 0; i < 2; ++i) t.Tone(s + i * 2 * beat, beat * 1.6, MidiHz(roots[c]), 0.2f, kPluck, 0.01, 0.5);
        for (int i = 0; i < 4; ++i)
            if (melody[b][i]) t.Tone(s + i * beat, beat * 0.8, MidiHz(melody[b][i]), 0.14f, kBell, 0.005, 0.4);
        for (int i = 0; i < 8; ++i)  // a light arpeggio
            t.Tone(s + i * beat / 2, beat * 0.3, MidiHz(chords[c][i % 3] + 12), 0.04f, kPluck, 0.003, 0.12);
        for (int i = 0; i < 4; ++i) t.Hat(s + i * beat + beat / 2, 0.03f, n);
    }
    return t;
}

// A short, warm ending: a falling phrase that settles on a held C chord.
Track EndGame() {
    Track t(4.5);
    const int phrase[] = {79, 76, 74, 72, 71, 72};
    const double at[] = {0, 0.3, 0.6, 0.9, 1.35, 1.8};
    for (int i = 0; i < 6; ++i) t.Tone(at[i], 0.5, MidiHz(phrase[i]), 0.3f, kBell, 0.004, 0.35);
    const int chord[] = {48, 55, 60, 64, 67};
    for (int note : chord) t.Tone(1.8, 2.2, MidiHz(note), 0.12f, kPad, 0.05, 1.2, 0, 0.4);
    t.Tone(1.8, 1.5, MidiHz(84), 0.1f, kBell, 0.01, 0.6);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path outDir = argc > 1 ? argv[1] : std::filesystem::path(FT_SOURCE_DIR) / "assets" / "Sounds";
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    struct Job {
        const char* name;
        Track track;
        float peak;
    };
    // Peaks leave headroom: the music and the four in-game sources at once sum to
    // at most full scale (tests/engine/audio checks it); the mixer lowers the whole
    // mix when more than that plays at once.
    Job jobs[] = {
        {"Drop", Drop(), 0.2f},         {"Merge", Merge(), 0.22f},        {"Explode", Explode(), 0.22f},
        {"Danger", Danger(), 0.16f},     {"Click", Click(), 0.25f},        {"GetItem", GetItem(), 0.28f},
        {"UseGold", UseGold(), 0.28f},  {"Cry1", Cry(84, 79), 0.16f},     {"Cry2", Cry(79, 86), 0.16f},
        {"BackgroundMusic", BackgroundMusic(), 0.2f}, {"EndGame", EndGame(), 0.2f},
        {"Hammer", Hammer(), 0.22f},    {"BigMerge", BigMerge(), 0.16f},  {"HomeMusic", HomeMusic(), 0.18f},
    };
    int failures = 0;
    for (Job& job : jobs) {
        job.track.Finish(job.peak);
        std::filesystem::path file = outDir / (std::string(job.name) + ".wav");
        if (!WriteWav(file, job.track.data())) {
            std::fprintf(stderr, "SYNTH: cannot write %s\n", file.string().c_str());
            ++failures;
            continue;
        }
        std::printf("%-40s %6.2f s\n", file.string().c_str(), double(job.track.size()) / kRate);
    }
    return failures ? 1 : 0;
}
