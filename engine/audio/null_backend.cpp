/*
 * Simulates playback without a device, so that voices start, advance and end as frames pass. Every
 * call works on the voice table alone: Play claims a slot, and the per-voice calls look the id up
 * and ignore one that no longer matches. Time moves only in Update, which advances the clocks and
 * then releases the voices that have run out.
 */
#include <algorithm>

#include "engine/audio/audio_backend.h"
#include "engine/audio/voice_table.h"

namespace engine {
namespace {

// Plays nothing; a voice ends when its clock passes the clip's length.
class NullAudioBackend final : public AudioBackend {
public:
    const char* name() const override { return "null"; }
    bool isNull() const override { return true; }

    VoiceId Play(const std::shared_ptr<AudioClip>& clip, const VoiceDef& def) override {
        if (!clip) return {};
        return _table.Claim(_table.FreeSlot(), clip, def);
    }
    void Stop(VoiceId id) override {
        if (detail::Voice* v = _table.Find(id)) _table.Release(*v);
    }
    void SetPaused(VoiceId id, bool paused) override {
        if (detail::Voice* v = _table.Find(id)) v->paused = paused;
    }
    void SetVolume(VoiceId id, float volume) override {
        if (detail::Voice* v = _table.Find(id)) v->def.volume = std::clamp(volume, 0.f, 1.f);
    }
    void SetPitch(VoiceId id, float pitch) override {
        if (detail::Voice* v = _table.Find(id)) v->def.pitch = pitch;
    }
    bool IsAlive(VoiceId id) const override { return _table.Find(id) != nullptr; }
    bool IsPaused(VoiceId id) const override {
        const detail::Voice* v = _table.Find(id);
        return v && v->paused;
    }
    float Position(VoiceId id) const override {
        const detail::Voice* v = _table.Find(id);
        return v ? detail::VoiceTable::WrappedPosition(*v) : 0.f;
    }
    float Volume(VoiceId id) const override {
        const detail::Voice* v = _table.Find(id);
        return v ? v->def.volume : 0.f;
    }
    // Leaves each voice's own flag alone, so IsPaused still reports only what SetPaused set.
    void SetAllPaused(bool paused) override { _allPaused = paused; }
    void StopAll() override {
        for (detail::Voice& v : _table.voices())
            if (v.alive) _table.Release(v);
    }
    int AliveVoiceCount() const override { return _table.AliveCount(); }

    void Update(float dt) override {
        // Pitch scales the clock: at pitch 2 a one-second clip ends after about half a second of
        // updates.
        _table.Advance(dt, _allPaused);
        for (detail::Voice& v : _table.voices()) {
            // A looping voice's position keeps growing and is wrapped on reading: 2.5 s into a
            // one-second clip reads as 0.5.
            if (!v.alive || v.def.loop) continue;
            // A reversed or stopped clock (pitch <= 0) never ends on its own.
            if (v.position >= v.clip->length()) _table.Release(v);
        }
    }

private:
    detail::VoiceTable _table;
    bool _allPaused = false;
};

}  // namespace

std::unique_ptr<AudioBackend> MakeNullAudioBackend() { return std::make_unique<NullAudioBackend>(); }

}  // namespace engine
