// The replay file: what is written reads back the same, and a file that is damaged,
// cut short or forged is refused with a reason, never trusted or crashed on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

#include "game/replay/replay_file.h"
#include "game/replay/replay_format.h"
#include "tests/support/temp_dir.h"

using namespace replay;

namespace {

// A small game: steady and odd frame times, a pause, and every kind of input.
Replay SampleReplay() {
    // The tests below depend on this exact content: 14 events found by index, and 600 + 1 + 30 +
    // 200 = 831 frames. Frames count from 1, so the last event, at 831, falls on the last frame.
    Replay r;
    r.header = {"fruittank-test", 0x1234'5678'9abc'def0ULL, 1, 4321, 0xfeed'beef'0000'1111ULL, 37, 0};
    for (int i = 0; i < 600; ++i) r.frameTimes.push_back(4 * kTimeQuantum);
    r.frameTimes.push_back(0.0173f);  // not a whole number of quanta: kept as it was
    for (int i = 0; i < 30; ++i) r.frameTimes.push_back(0);
    // Neighbours always differ here, 5 quanta then 4, so no two of these frames can share a run.
    // That exercises the opposite of the 600 equal frames at the start.
    for (int i = 0; i < 200; ++i) r.frameTimes.push_back(i % 2 ? 4 * kTimeQuantum : 5 * kTimeQuantum);
    r.events = {{3, InputKind::Drop, 0, -1.25f},        {90, InputKind::Drop, 0, 3.5f},
                {100, InputKind::BoosterStart, 0, 0},   {101, InputKind::ShakeDrag, 0, 0},
                {102, InputKind::ShakeTurn, -2816, 0},  {103, InputKind::ShakeTurn, 70000, 0},
                {200, InputKind::BoosterStart, 1, 0},
                {201, InputKind::HammerTarget, 7, 0},   {300, InputKind::PickLevel, 4, 0},
                {300, InputKind::TimeScale, 0, 0},      {330, InputKind::TimeScale, 0, 1},
                {400, InputKind::AdOutcome, 1, 0},      {800, InputKind::ReviveWatched, 0, 0},
                {831, InputKind::ReviveDeclined, 0, 0}};
    // Filled in last, from the real count; the 0 in the header above merely holds its place.
    r.header.frames = static_cast<uint32_t>(r.frameTimes.size());
    return r;
}

// Rewrites the checksum after an edit, as a forger would.
void Reseal(std::vector<uint8_t>& bytes) {
    // The checksum is the file's last 8 bytes, low byte first, and covers everything before them.
    // The buffer must hold at least 8 bytes, or the subtraction wraps round.
    const uint64_t sum = Fnv1a(bytes.data(), bytes.size() - 8);
    for (int i = 0; i < 8; ++i) bytes[bytes.size() - 8 + i] = static_cast<uint8_t>(sum >> (8 * i));
}

// Offsets of the header's fixed fields (after the build id of SampleReplay).
constexpr size_t kIdLen = sizeof("fruittank-test") - 1;
// Four bytes of magic, two of version, two of flags and one for the id's length come before the
// id. With its 14 characters the seed starts at 4 + 2 + 2 + 1 + 14 = 23.
constexpr size_t kSeedAt = 4 + 2 + 2 + 1 + kIdLen;
constexpr size_t kScoreAt = kSeedAt + 8 + 1;
// Past the 8-byte score, the 8-byte pile hash and a 4-byte field: 32 + 20 = 52. The run count then
// sits at 56 and the event count at 60.
constexpr size_t kFramesAt = kScoreAt + 8 + 8 + 4;
constexpr size_t kRunsAt = kFramesAt + 4;
constexpr size_t kEventsAt = kRunsAt + 4;

// Low byte first: 832 is stored as 0x40, 0x03, 0, 0. The checksum is left stale, so a case meant
// to get past it must call Reseal afterwards.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(ReplayFormat, WhatIsWrittenReadsBackExactly) {
    const Replay r = SampleReplay();
    const std::vector<uint8_t> bytes = Encode(r);
    const ParseResult back = Parse(bytes.data(), bytes.size());
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.replay.header, r.header);
    ASSERT_EQ(back.replay.frameTimes.size(), r.frameTimes.size());
    // Compared as bytes because the times must come back bit for bit; a float comparison would
    // take 0 and -0 as equal.
    for (size_t i = 0; i < r.frameTimes.size(); ++i)
        ASSERT_EQ(std::memcmp(&back.replay.frameTimes[i], &r.frameTimes[i], 4), 0) << "frame " << i;
    EXPECT_EQ(back.replay.events, r.events);
}

TEST(ReplayFormat, ASteadyLoopCostsAFewBytesAMinute) {
    Replay r = SampleReplay();
    r.events.clear();
    r.frameTimes.assign(60 * 60, 4 * kTimeQuantum);  // a minute at 60 Hz
    r.header.frames = static_cast<uint32_t>(r.frameTimes.size());
    // The fixed part takes 64 bytes and the checksum 8, which leaves at most 27 for 3600 frame
    // times. Stored singly as floats they would need 14400, so this fails if equal times stop
    // sharing a run.
    EXPECT_LT(Encode(r).size(), 100u);
}

TEST(ReplayFormat, EveryDamagedForgedOrCutFileIsRefusedWithAReason) {
    const std::vector<uint8_t> good = Encode(SampleReplay());
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason;  // a word the refusal names
    };
    // Damage without Reseal has to be caught by the size, magic or checksum tests; with Reseal the
    // sum is right again and the check on the field itself must refuse. The counts are one off the
    // true 831 frames and 14 events: with 15 the events run out, with 13 bytes are left over.
    const std::vector<Case> cases = {
        {"empty", [](auto& b) { b.clear(); }, "short"},
        {"bad magic", [](auto& b) { b[0] = 'X'; }, "magic"},
        {"cut in the header", [](auto& b) { b.resize(12); }, ""},
        {"cut in the events", [](auto& b) { b.resize(b.size() - 11); }, ""},
        {"one byte short", [](auto& b) { b.pop_back(); }, "checksum"},
        {"a byte more", [](auto& b) { b.push_back(0); }, "checksum"},
        {"a flipped bit in the score", [](auto& b) { b[kScoreAt] ^= 0x04; }, "checksum"},
        {"a flipped bit in an event", [](auto& b) { b[b.size() - 12] ^= 0x80; }, "checksum"},
        {"a newer format", [](auto& b) { b[4] = 9; Reseal(b); }, "version"},
        {"unknown flags", [](auto& b) { b[6] = 1; Reseal(b); }, "flags"},
        {"a build id longer than the file", [](auto& b) { b[8] = 60; Reseal(b); }, ""},
        {"an unprintable build id", [](auto& b) { b[9] = 0x01; Reseal(b); }, "printable"},
        {"a negative score", [](auto& b) { b[kScoreAt + 7] = 0x80; Reseal(b); }, "negative"},
        {"huge frame count", [](auto& b) { PutU32(b, kFramesAt, 0xffffffffu); Reseal(b); }, "limit"},
        {"frame count one more", [](auto& b) { PutU32(b, kFramesAt, SampleReplay().header.frames + 1); Reseal(b); }, "frame"},
        {"frame count one less", [](auto& b) { PutU32(b, kFramesAt, SampleReplay().header.frames - 1); Reseal(b); }, "frame"},
        {"huge run count", [](auto& b) { PutU32(b, kRunsAt, 0x7fffffffu); Reseal(b); }, "run count"},
        {"huge event count", [](auto& b) { PutU32(b, kEventsAt, 0xfffffff0u); Reseal(b); }, "limit"},
        {"an event more than written", [](auto& b) { PutU32(b, kEventsAt, 15); Reseal(b); }, "events"},
        {"an event fewer than written", [](auto& b) { PutU32(b, kEventsAt, 13); Reseal(b); }, "trailing"},
        {"larger than any replay", [](auto& b) { b.resize(kMaxFileBytes + 1); }, "larger"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        const ParseResult r = Parse(bytes.data(), bytes.size());
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_FALSE(r.error.empty()) << c.name;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.name << ": " << r.error;
    }
}

TEST(ReplayFormat, EverySingleBitFlipAndEveryCutIsRefused) {
    const std::vector<uint8_t> good = Encode(SampleReplay());
    // Each FNV-1a step, an xor and a multiplication by an odd number, can be undone, so changing
    // one byte of the body always changes the sum. A flip within the stored sum makes it disagree
    // with the body.
    for (size_t i = 0; i < good.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<uint8_t> bytes = good;
            bytes[i] ^= static_cast<uint8_t>(1u << bit);
            ASSERT_FALSE(Parse(bytes.data(), bytes.size()).ok) << "byte " << i << " bit " << bit;
        }
        // Here i is a length, from 0 to one less than the whole, so the complete file is not among
        // the cuts.
        ASSERT_FALSE(Parse(good.data(), i).ok) << "cut at " << i;
    }
}

TEST(ReplayFormat, ForgedBodiesWithAValidChecksumAreCheckedFieldByField) {
    // Frame runs and events that lie about the frames, sealed with a good checksum.
    const Replay r = SampleReplay();
    struct Case {
        const char* name;
        std::function<void(Replay&)> forge;
    };
    // The edits are made before Encode, so the sum matches the forged content. The indices follow
    // SampleReplay: 2 is the first BoosterStart, 5 the second ShakeTurn, 7 the HammerTarget, 8 the
    // PickLevel and 9 the first TimeScale; frame time 600 is the odd 0.0173. Reordering the sample
    // would aim these at other fields.
    const std::vector<Case> cases = {
        {"an event past the last frame", [](Replay& x) { x.events.back().frame = x.header.frames + 5; }},
        {"an event at frame 0", [](Replay& x) { x.events.front().frame = 0; }},
        {"an infinite aim", [](Replay& x) { x.events.front().x = INFINITY; }},
        {"a not-a-number time scale", [](Replay& x) { x.events[9].x = NAN; }},
        {"a fourth booster", [](Replay& x) { x.events[2].value = 3; }},
        {"a level past the last fruit", [](Replay& x) { x.events[8].value = 12; }},
        {"a turn of nothing", [](Replay& x) { x.events[5].value = 0; }},
        {"a negative hammer target", [](Replay& x) { x.events[7].value = -1; }},
        {"a negative frame time", [](Replay& x) { x.frameTimes[600] = -0.01f; }},
        {"an hour-long frame", [](Replay& x) { x.frameTimes[600] = 3600.f; }},
    };
    for (const Case& c : cases) {
        Replay forged = r;
        c.forge(forged);
        std::vector<uint8_t> bytes = Encode(forged);
        const ParseResult p = Parse(bytes.data(), bytes.size());
        EXPECT_FALSE(p.ok) << c.name;
    }
    // An unknown event kind, spliced in by hand.
    std::vector<uint8_t> bytes = Encode(r);
    // The last event, ReviveDeclined 31 frames on: its head byte, then the step's varint.
    const size_t lastHead = bytes.size() - 8 - 2;
    // Confirms that the offset really lands on the head byte. If the sample's last event changes,
    // the test stops here and does not overwrite some other byte.
    ASSERT_EQ(bytes[lastHead] & 0x0f, static_cast<uint8_t>(InputKind::ReviveDeclined));
    // The kind is in the low four bits; the high four are kept, so the kind is all that changes.
    // Without the Reseal that follows, the refusal would name the checksum.
    bytes[lastHead] = static_cast<uint8_t>((bytes[lastHead] & 0xf0) | 13);
    Reseal(bytes);
    EXPECT_NE(Parse(bytes.data(), bytes.size()).error.find("kind"), std::string::npos);
}

TEST(ReplayFiles, AGameIsWrittenWholeAndTheFolderKeepsTheLastAndTheBest) {
    TempDir dir;
    Replay r = SampleReplay();
    // Thirty games; the best five are among the oldest.
    const std::set<int64_t> best = {9000, 8000, 7000, 6000, 5000};
    for (int i = 0; i < 30; ++i) {
        // The scores run 9000, 8000, 7000, 6000, 5000 and then 105 to 129. All differ, so a score
        // is enough to tell which game a kept file holds.
        r.header.finalScore = i < 5 ? 9000 - 1000 * i : 100 + i;
        std::string error;
        ASSERT_TRUE(SaveReplay(dir.path, r, &error)) << error;
    }
    std::set<int64_t> kept;
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path / "replays")) {
        ++files;
        // A leftover temporary file would end in .ftr.tmp, whose extension is .tmp.
        EXPECT_EQ(e.path().extension(), ".ftr") << "no temporary file is left";
        const ParseResult p = LoadReplay(e.path());
        ASSERT_TRUE(p.ok) << p.error;
        kept.insert(p.replay.header.finalScore);
    }
    // The two limits add up because the best five are also the oldest, so no game is kept on both
    // grounds.
    EXPECT_EQ(files, kKeepLastReplays + kKeepBestReplays);
    for (int64_t s : best) EXPECT_TRUE(kept.count(s)) << "best " << s;
    for (int i = 10; i < 30; ++i) EXPECT_TRUE(kept.count(100 + i)) << "recent game " << i;
}

TEST(ReplayFiles, AGameThatCannotBeWrittenLosesNothingElse) {
    TempDir dir;
    std::string error;
    Replay r = SampleReplay();
    ASSERT_TRUE(SaveReplay(dir.path, r, &error)) << error;
    // The next game's temporary file cannot be made (a folder is in its place), and
    // then the folder itself is a file: both refused with a reason, the kept game intact.
    r.header.finalScore = 99;
    // The name must be the one SaveReplay will choose: second game, score 99. Under another naming
    // scheme this folder would block nothing and the save would succeed.
    std::filesystem::create_directory(dir.path / "replays" / "game-000002-99.ftr.tmp");
    EXPECT_FALSE(SaveReplay(dir.path, r, &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    // Removed again so that the count at the end finds just the saved game.
    std::filesystem::remove(dir.path / "replays" / "game-000002-99.ftr.tmp");
    TempDir other;
    { std::ofstream(other.path / "replays") << "not a folder"; }
    EXPECT_FALSE(SaveReplay(other.path, r, &error));
    EXPECT_NE(error.find("cannot make"), std::string::npos) << error;
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path / "replays")) {
        ++files;
        const ParseResult p = LoadReplay(e.path());
        ASSERT_TRUE(p.ok) << p.error;
        // Compared with a fresh sample, since r now carries 99: the survivor must be the first
        // game, with 4321.
        EXPECT_EQ(p.replay.header.finalScore, SampleReplay().header.finalScore);
    }
    EXPECT_EQ(files, 1);
}

TEST(ReplayFiles, AMissingOrOversizedFileIsRefused) {
    TempDir dir;
    EXPECT_NE(LoadReplay(dir.path / "none.ftr").error.find("cannot read"), std::string::npos);
    {
        // Seeking past the limit and writing one byte gives a file of kMaxFileBytes + 11 bytes
        // without filling it by hand. The block closes the stream, so the size is final before
        // LoadReplay looks.
        std::ofstream big(dir.path / "big.ftr", std::ios::binary);
        big.seekp(static_cast<std::streamoff>(kMaxFileBytes + 10));
        big.put(0);
    }
    EXPECT_NE(LoadReplay(dir.path / "big.ftr").error.find("larger"), std::string::npos);
}
