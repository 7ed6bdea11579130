#pragma once
// Book-keeping shared by both back ends: a slot per voice with a generation, the
// clip it holds and its clock.
#include <cassert>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio/audio_backend.h"
#include "engine/audio/audio_clip.h"

namespace engine::detail {

struct Voice {
    std::shared_ptr<AudioClip> clip;
    uint32_t generation = 0;
    VoiceDef def;
    float position = 0;  // seconds, before wrapping
    bool alive = false;
    bool paused = false;
};

class VoiceTable {
public:
    Voice* Find(VoiceId id) {
        if (id.IsNull() || id.slot >= _voices.size()) return nullptr;
        Voice& v = _voices[id.slot];
        return v.alive && v.generation == id.generation ? &v : nullptr;
    }
    const Voice* Find(VoiceId id) const { return const_cast<VoiceTable*>(this)->Find(id); }

    /// Claims slot (grown on demand) for a new voice.
    VoiceId Claim(size_t slot, const std::shared_ptr<AudioClip>& clip, const VoiceDef& def) {
        if (slot >= _voices.size()) _voices.resize(slot + 1);
        Voice& v = _voices[slot];
        assert(!v.alive);
        v.clip = clip;
        v.def = def;
        v.position = 0;
        v.paused = false;
        v.alive = true;
        v.generation = NextGeneration();
        return {uint32_t(slot), v.generation};
    }
    void Release(Voice& v) {
        v.alive = false;
        v.clip.reset();
    }
    /// The first slot not alive (possibly one past the end).
    size_t FreeSlot() const {
        for (size_t i = 0; i < _voices.size(); ++i)
            if (!_voices[i].alive) return i;
        return _voices.size();
    }
    std::vector<Voice>& voices() { return _voices; }
    const std::vector<Voice>& voices() const { return _voices; }
    int AliveCount() const {
        int n = 0;
        for (const Voice& v : _voices) n += v.alive ? 1 : 0;
        return n;
    }
    static float WrappedPosition(const Voice& v) {
        float len = v.clip ? v.clip->length() : 0;
        if (!v.def.loop || len <= 0) return v.position;
        return std::fmod(v.position, len);
    }
    /// The gain every voice is played at so the mix never clips, whatever plays at
    /// once: 1 while the sounding voices' peaks (at their volumes) sum to at most
    /// full scale, less when they would add up past it.
    float HeadroomGain(bool allPaused) const {
        if (allPaused) return 1;
        float sum = 0;
        for (const Voice& v : _voices)
            if (v.alive && !v.paused && v.clip) sum += v.clip->peak * v.def.volume;
        return sum > 1 ? 1 / sum : 1;
    }
    /// Advances running voices' clocks.
    void Advance(float dt, bool allPaused) {
        if (allPaused) return;
        for (Voice& v : _voices)
            if (v.alive && !v.paused) v.position += dt * v.def.pitch;
    }

private:
    // Process-wide, like object handles: an id from a back end that was replaced
    // (AudioSystem::Open) never names a voice of the new one.
    static uint32_t NextGeneration() {
        static uint32_t next = 0;
        if (++next == 0) ++next;
        return next;
    }
    std::vector<Voice> _voices;
};

}  // namespace engine::detail
