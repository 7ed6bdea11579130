#pragma once
// The replay file: what a game was fed, so it can be played again exactly.
// Pure data and bytes (no engine): the fuzz target and a verifier build it alone.
// The layout is written down in docs/replay-format.md.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace replay {

inline constexpr char kMagic[4] = {'F', 'T', 'R', 'P'};
inline constexpr uint16_t kFormatVersion = 1;
/// Frame times that are whole multiples of this are stored as a small count.
inline constexpr float kTimeQuantum = 1.f / 240.f;
// Limits a file must keep to be read at all: a ten-minute game is far below them.
inline constexpr size_t kMaxFileBytes = 4u << 20;
inline constexpr uint32_t kMaxFrames = 60u * 60u * 240u;  // four hours at 240 Hz
inline constexpr uint32_t kMaxEvents = 1u << 20;
inline constexpr size_t kMaxBuildIdBytes = 64;

enum class InputKind : uint8_t {
    Drop = 1,           // x: the aim point
    ReviveWatched = 2,  // the revive video was watched to its end: the game goes on
    ReviveDeclined = 3,
    TimeScale = 4,      // x: the scale every frame from here on ran at
    BoosterStart = 5,   // value: 0 shake, 1 hammer, 2 pick
    ShakeDrag = 6,      // the drag started: the shake's clock starts
    HammerTarget = 7,   // value: index of the fruit in the tank, oldest first
    PickLevel = 8,      // value: the level picked
    AdOutcome = 9,      // value: AdOutcome
    ShakeTurn = 10,     // value: the tank's target turned by value / kTurnUnits degrees
};  // at most 15 kinds: a kind shares its byte with the frame step
inline constexpr uint8_t kLastInputKind = 10;
/// A shake's turns are whole 1/1024 degrees, live as in a replay: two bytes, not five.
inline constexpr float kTurnUnits = 1024.f;

enum class AdOutcome : uint8_t { Shown = 0, Watched = 1, ClosedEarly = 2, Failed = 3 };

struct InputEvent {
    uint32_t frame = 0;  // 1 = the first frame after the game began
    InputKind kind = InputKind::Drop;
    int32_t value = 0;
    float x = 0;
    bool operator==(const InputEvent&) const = default;
};

struct Header {
    std::string buildId;
    uint64_t seed = 0;
    uint8_t theme = 0;
    int64_t finalScore = 0;
    uint64_t pileHash = 0;
    uint32_t merges = 0;
    uint32_t frames = 0;
    bool operator==(const Header&) const = default;
};

struct Replay {
    Header header;
    std::vector<float> frameTimes;  // the unscaled time of every frame, in order
    std::vector<InputEvent> events;  // by frame, in the order they were applied
};

/// The file's bytes; header.frames is taken from frameTimes.
std::vector<uint8_t> Encode(const Replay& r);

struct ParseResult {
    bool ok = false;
    std::string error;  // why the file was refused
    Replay replay;
};
/// Checks every size and count before it is used; never trusts the file.
ParseResult Parse(const uint8_t* data, size_t size);

/// FNV-1a, 64 bits: the body checksum and the pile hash.
uint64_t Fnv1a(const void* data, size_t size, uint64_t hash = 1469598103934665603ULL);

}  // namespace replay
