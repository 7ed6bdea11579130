/*
 * Turns a Replay into bytes and back. Encode appends fields through Writer and closes with a
 * checksum; Parse verifies that checksum, then reads the same fields in the same order through
 * Reader, so a change to one side needs its match in the other. The payload predicates are shared
 * by both, which keeps them agreed on what follows each event. Encode does not enforce the frame
 * and event limits, while Parse returns a reason at the first rule broken.
 */
#include "game/replay/replay_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace replay {
namespace {

// Header, little-endian: magic[4] version u16 flags u16 buildIdLen u8 buildId
// seed u64 theme u8 score i64 pileHash u64 merges u32 frames u32 runs u32 events u32,
// then the frame runs, the events and a checksum u64 of everything before it.
class Writer {
public:
    void U8(uint8_t v) { _out.push_back(v); }
    // Lowest byte first, whatever the machine's own order: Fixed(0x0102, 2) appends 02 01. Bits
    // above the given byte count are dropped.
    void Fixed(uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) _out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // Seven bits a byte, lowest group first, with the top bit set while more follow. 300 becomes
    // AC 02: its low seven bits are 0x2C, marked with 0x80, and 300 >> 7 is 2.
    void Var(uint64_t v) {
        while (v >= 0x80) {
            _out.push_back(static_cast<uint8_t>(v | 0x80));
            v >>= 7;
        }
        _out.push_back(static_cast<uint8_t>(v));
    }
    void Float(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Fixed(bits, 4);
    }
    void Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        _out.insert(_out.end(), b, b + n);
    }
    std::vector<uint8_t>& out() { return _out; }

private:
    std::vector<uint8_t> _out;
};

// Walks a buffer it does not own, so the bytes must outlive it. _at never passes _n, which is why
// the subtraction _n - _at cannot wrap.
class Reader {
public:
    Reader(const uint8_t* d, size_t n) : _d(d), _n(n) {}
    bool Fixed(uint64_t& v, int bytes) {
        // A failed read leaves both v and the position as they were.
        if (_n - _at < static_cast<size_t>(bytes)) return false;
        v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint64_t(_d[_at + i]) << (8 * i);
        _at += static_cast<size_t>(bytes);
        return true;
    }
    bool Var(uint64_t& v) {
        v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (_at >= _n) return false;
            const uint8_t b = _d[_at++];
            v |= uint64_t(b & 0x7f) << shift;
            // The tenth byte lands at shift 63, where just one bit is left, so a value above 1
            // there would overflow 64 bits.
            if (!(b & 0x80)) return shift < 63 || b <= 1;
        }
        // Reached when a tenth byte still says that more follow.
        return false;
    }
    bool Float(float& f) {
        uint64_t bits;
        if (!Fixed(bits, 4)) return false;
        const uint32_t b32 = static_cast<uint32_t>(bits);
        std::memcpy(&f, &b32, 4);
        return true;
    }
    bool Skip(size_t n) {
        if (_n - _at < n) return false;
        _at += n;
        return true;
    }
    size_t at() const { return _at; }
    size_t left() const { return _n - _at; }

private:
    const uint8_t* _d;
    size_t _n;
    size_t _at = 0;
};

bool HasPayloadX(InputKind k) { return k == InputKind::Drop || k == InputKind::TimeScale; }
bool HasPayloadValue(InputKind k) {
    return k == InputKind::BoosterStart || k == InputKind::HammerTarget || k == InputKind::PickLevel ||
           k == InputKind::AdOutcome || k == InputKind::ShakeTurn;
}
// The values each kind can take; anything else is a forged file.
bool ValueInRange(InputKind k, int64_t v) {
    switch (k) {
        case InputKind::BoosterStart: return v >= 0 && v <= 2;
        case InputKind::HammerTarget: return v >= 0 && v < 4096;
        case InputKind::PickLevel: return v >= 1 && v <= 11;
        case InputKind::AdOutcome: return v >= 0 && v <= 3;
        // A turn of zero is refused. The bounds are 2^24 units, which at 1024 units a degree is
        // just under 16384 degrees either way.
        case InputKind::ShakeTurn: return v != 0 && v > -(1 << 24) && v < (1 << 24);
        default: return v == 0;
    }
}
// Folds the sign into the lowest bit so small turns either way stay short: 0, -1, 1, -2 become 0,
// 1, 2, 3. For a negative v the upper 32 bits hold leftovers, so the caller must mask the result
// to 32 bits, as Encode does.
uint64_t ZigZag(int32_t v) { return (static_cast<uint64_t>(static_cast<uint32_t>(v)) << 1) ^ (v < 0 ? ~uint64_t(0) : 0); }

// A frame time as stored: a whole number of quanta (even code) or raw bits (odd code).
uint64_t TimeCode(float dt, bool& raw) {
    const float units = std::round(dt / kTimeQuantum);
    // The short form is used only when multiplying back gives exactly the same float, because
    // Parse rebuilds the time with that product. A 1/60 s frame is 4 quanta, code 8. Negative
    // times and NaN fail the comparisons and go raw.
    raw = !(units >= 0 && units < 1e6f && units * kTimeQuantum == dt);
    return raw ? 1 : static_cast<uint64_t>(units) * 2;
}

// Builds a fresh result, so a refused file hands back no half-filled replay.
ParseResult Refuse(std::string why) {
    ParseResult r;
    r.error = std::move(why);
    return r;
}

}  // namespace

// Passing an earlier result as hash continues it, so data can be hashed in pieces. With size 0 the
// hash comes back unchanged.
uint64_t Fnv1a(const void* data, size_t size, uint64_t hash) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 1099511628211ULL;
    return hash;
}

std::vector<uint8_t> Encode(const Replay& r) {
    Writer w;
    w.Bytes(kMagic, 4);
    w.Fixed(kFormatVersion, 2);
    w.Fixed(0, 2);
    // A longer id is cut to the length Parse accepts, which also lets the size fit its single
    // byte.
    const std::string id = r.header.buildId.substr(0, kMaxBuildIdBytes);
    w.U8(static_cast<uint8_t>(id.size()));
    w.Bytes(id.data(), id.size());
    w.Fixed(r.header.seed, 8);
    w.U8(r.header.theme);
    w.Fixed(static_cast<uint64_t>(r.header.finalScore), 8);
    w.Fixed(r.header.pileHash, 8);
    w.Fixed(r.header.merges, 4);
    w.Fixed(static_cast<uint32_t>(r.frameTimes.size()), 4);

    // Runs of equal frame times: a steady loop is a handful of bytes a minute.
    Writer runs;
    // The runs go to their own Writer because their count is stored ahead of them and is known
    // only once the loop ends.
    uint32_t runCount = 0;
    for (size_t i = 0; i < r.frameTimes.size();) {
        size_t j = i + 1;
        uint32_t a, b;
        // Times are compared by their bits, so a run repeats one exact value and even a NaN
        // matches itself.
        std::memcpy(&a, &r.frameTimes[i], 4);
        while (j < r.frameTimes.size()) {
            std::memcpy(&b, &r.frameTimes[j], 4);
            if (a != b) break;
            ++j;
        }
        bool raw = false;
        runs.Var(j - i);
        // Ten seconds at 60 Hz is 600 frames of code 8: length D8 04, then 08, three bytes in all.
        runs.Var(TimeCode(r.frameTimes[i], raw));
        if (raw) runs.Float(r.frameTimes[i]);
        ++runCount;
        i = j;
    }
    w.Fixed(runCount, 4);
    w.Fixed(static_cast<uint32_t>(r.events.size()), 4);
    w.Bytes(runs.out().data(), runs.out().size());
    // Starts at 0 while frames count from 1, so an event in the first frame has a step of 1.
    uint32_t lastFrame = 0;
    for (const InputEvent& e : r.events) {
        // One byte for the kind and a small frame step; a longer step follows it.
        const uint32_t delta = e.frame - lastFrame;
        // Events must already be in frame order: the step is unsigned, and an earlier frame would
        // wrap to a huge one.
        lastFrame = e.frame;
        // Kind in the low four bits, step in the high four. A Drop three frames on is 0x31; twenty
        // frames on it is 0xF1, followed by 5.
        w.U8(static_cast<uint8_t>(static_cast<uint8_t>(e.kind) | (std::min<uint32_t>(delta, 15) << 4)));
        if (delta >= 15) w.Var(delta - 15);
        if (HasPayloadX(e.kind)) w.Float(e.x);
        if (HasPayloadValue(e.kind)) w.Var(ZigZag(e.value) & 0xffffffffu);
    }
    const uint64_t sum = Fnv1a(w.out().data(), w.out().size());
    w.Fixed(sum, 8);
    return std::move(w.out());
}

ParseResult Parse(const uint8_t* data, size_t size) {
    if (!data || size < 4) return Refuse("too short to be a replay");
    if (size > kMaxFileBytes) return Refuse("larger than any replay (" + std::to_string(size) + " bytes)");
    if (std::memcmp(data, kMagic, 4) != 0) return Refuse("not a replay file (bad magic)");
    // Also guarantees that the eight checksum bytes can be split off the end.
    if (size < 8 + 8) return Refuse("truncated header");
    uint64_t stored = 0;
    Reader tail(data + size - 8, 8);
    tail.Fixed(stored, 8);
    // A match shows the bytes agree with their sum, not that the fields make sense, so each is
    // still checked below.
    if (Fnv1a(data, size - 8) != stored) return Refuse("checksum mismatch (damaged or altered file)");

    // Leaves the checksum out, so that reading up to the end means the events were the last thing
    // read.
    Reader in(data, size - 8);
    ParseResult out;
    Header& h = out.replay.header;
    uint64_t v = 0;
    in.Skip(4);
    if (!in.Fixed(v, 2)) return Refuse("truncated header");
    if (v != kFormatVersion) return Refuse("format version " + std::to_string(v) + " is not one this build reads");
    if (!in.Fixed(v, 2)) return Refuse("truncated header");
    if (v != 0) return Refuse("unknown header flags");
    if (!in.Fixed(v, 1)) return Refuse("truncated header");
    if (v > kMaxBuildIdBytes || in.left() < v) return Refuse("bad build id length");
    h.buildId.assign(reinterpret_cast<const char*>(data) + in.at(), v);
    in.Skip(v);
    // Bytes above 0x7e are refused whether char is signed or not: they are either negative or too
    // large.
    for (char c : h.buildId)
        if (c < 0x20 || c > 0x7e) return Refuse("build id is not printable");
    uint64_t theme = 0, score = 0, merges = 0, frames = 0, runCount = 0, eventCount = 0;
    if (!in.Fixed(h.seed, 8) || !in.Fixed(theme, 1) || !in.Fixed(score, 8) || !in.Fixed(h.pileHash, 8) ||
        !in.Fixed(merges, 4) || !in.Fixed(frames, 4) || !in.Fixed(runCount, 4) || !in.Fixed(eventCount, 4))
        return Refuse("truncated header");
    h.theme = static_cast<uint8_t>(theme);
    h.finalScore = static_cast<int64_t>(score);
    h.merges = static_cast<uint32_t>(merges);
    h.frames = static_cast<uint32_t>(frames);
    if (h.finalScore < 0) return Refuse("negative score");
    if (frames > kMaxFrames) return Refuse("frame count " + std::to_string(frames) + " over the limit");
    if (eventCount > kMaxEvents) return Refuse("event count " + std::to_string(eventCount) + " over the limit");
    // A run takes two bytes at least, an event one: counts the bytes cannot hold are lies.
    if (runCount > frames || runCount * 2 > in.left()) return Refuse("run count does not fit the file");
    if (eventCount > in.left()) return Refuse("event count does not fit the file");

    std::vector<float>& times = out.replay.frameTimes;
    // The count was limited above, so this reserves 864,000 floats at most.
    times.reserve(frames);
    for (uint64_t i = 0; i < runCount; ++i) {
        uint64_t length = 0, code = 0;
        if (!in.Var(length) || !in.Var(code)) return Refuse("truncated frame times");
        // The sum of the runs never passes frames, so the subtraction cannot wrap and a huge
        // length is caught before the insert.
        if (length == 0 || length > frames - times.size()) return Refuse("frame runs exceed the frame count");
        float dt = 0;
        if (code & 1) {
            if (code != 1 || !in.Float(dt)) return Refuse("bad frame time");
        } else {
            if (code / 2 >= 1000000) return Refuse("bad frame time");
            dt = static_cast<float>(code / 2) * kTimeQuantum;
        }
        // Applies to both forms: 999,999 quanta pass the code check but are over an hour, and are
        // refused here.
        if (!std::isfinite(dt) || dt < 0 || dt > 10.f) return Refuse("frame time out of range");
        times.insert(times.end(), length, dt);
    }
    if (times.size() != frames) return Refuse("frame runs do not add up to the frame count");

    std::vector<InputEvent>& events = out.replay.events;
    events.reserve(eventCount);
    uint64_t frame = 0;
    for (uint64_t i = 0; i < eventCount; ++i) {
        uint64_t head = 0, delta = 0;
        if (!in.Fixed(head, 1)) return Refuse("truncated events");
        const uint64_t kind = head & 0x0f;
        delta = head >> 4;
        if (delta == 15) {
            if (!in.Var(delta)) return Refuse("truncated events");
            // Tested before 15 is added, so a value near the top of 64 bits cannot wrap to a small
            // step.
            if (delta > kMaxFrames) return Refuse("event outside the game's frames");
            delta += 15;
        }
        frame += delta;
        // Several events may share a frame, as a step of 0 is allowed after the first event.
        if (frame == 0 || frame > frames) return Refuse("event outside the game's frames");
        if (kind == 0 || kind > kLastInputKind) return Refuse("unknown event kind " + std::to_string(kind));
        InputEvent e;
        e.frame = static_cast<uint32_t>(frame);
        e.kind = static_cast<InputKind>(kind);
        if (HasPayloadX(e.kind) && (!in.Float(e.x) || !std::isfinite(e.x) || std::fabs(e.x) > 1e6f))
            return Refuse("bad event value");
        if (HasPayloadValue(e.kind)) {
            if (!in.Var(v) || v > 0xffffffffu) return Refuse("bad event value");
            // Undoes ZigZag in 64 bits: 3 gives -2, and 4294967295 gives -2147483648 without
            // overflow.
            const int64_t value = (v & 1) ? -static_cast<int64_t>(v >> 1) - 1 : static_cast<int64_t>(v >> 1);
            if (!ValueInRange(e.kind, value)) return Refuse("event value out of range");
            e.value = static_cast<int32_t>(value);
        }
        events.push_back(e);
    }
    if (in.left() != 0) return Refuse("trailing bytes after the events");
    // The one place ok is set, after the last check has passed.
    out.ok = true;
    return out;
}

}  // namespace replay
