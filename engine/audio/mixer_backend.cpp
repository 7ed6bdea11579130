/*
 * Plays clips through SDL_mixer, with one mixer channel per voice and the same index for both. The
 * voice table knows which clip, volume and pause flag a slot has, while the mixer alone knows when
 * a sound has ended, so Refresh and Live compare the two and release finished voices. Play decodes
 * a clip on first use, starts it silent, claims its slot and lets Balance set the volumes of the
 * whole mix. Update must run each frame to move the voice clocks and collect ended voices. Open
 * has to succeed before anything is played.
 */
#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/audio/audio_backend.h"
#include "engine/audio/detail/alsa_messages.h"
#include "engine/audio/voice_table.h"
#include "engine/core/log.h"

namespace engine {
namespace {

constexpr int kInitialChannels = 16;

// Rounded down: the channel volumes of a full mix never add up past full scale.
int MixVolume(float v) { return int(std::floor(std::clamp(v, 0.f, 1.f) * MIX_MAX_VOLUME + 1e-4f)); }

// Voice slot = mixer channel. Music is a looping voice too, so every source gets its
// own channel volume (fades act per source).
class MixerAudioBackend final : public AudioBackend {
public:
    bool Open(std::string& error) {
        detail::RouteAlsaMessagesToTheLog();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
            error = std::string("SDL audio init failed: ") + SDL_GetError();
            return false;
        }
        // Set at once, so that if the device fails to open below, the destructor still gives the
        // subsystem back.
        _sdlAudio = true;
        Mix_Init(MIX_INIT_OGG);
        if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 1024) < 0) {
            error = std::string("cannot open the audio device: ") + Mix_GetError();
            return false;
        }
        _open = true;
        _channels = Mix_AllocateChannels(kInitialChannels);
        Log::Info("AUDIO: mixer open on %s, %d channels", SDL_GetCurrentAudioDriver(), _channels);
        return true;
    }

    ~MixerAudioBackend() override {
        if (_open) {
            // Halted first, so no channel is reading a chunk while it is freed.
            Mix_HaltChannel(-1);
            // Chunks belong to the device's format: free them before it closes.
            for (auto& weak : _decoded)
                if (auto clip = weak.lock()) clip->ReleaseChunk();
            // Cleared after the loop: a voice may hold the last reference to its clip, and a clip
            // already gone could not be locked above.
            _table.voices().clear();
            Mix_CloseAudio();
        }
        Mix_Quit();
        if (_sdlAudio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    const char* name() const override { return "mixer"; }
    bool isNull() const override { return false; }

    VoiceId Play(const std::shared_ptr<AudioClip>& clip, const VoiceDef& def) override {
        if (!clip || !Decode(clip)) return {};
        Refresh();
        size_t slot = _table.FreeSlot();
        // FreeSlot returns at most one past the table's end, so one doubling is enough: with 16
        // channels busy, slot 16 asks for 32. If the mixer grants fewer, the next check gives up
        // with a null id.
        if (int(slot) >= _channels) _channels = Mix_AllocateChannels(_channels * 2);
        if (int(slot) >= _channels) return {};
        int channel = int(slot);
        Mix_Volume(channel, 0);  // the balance below sets it, with the others
        if (Mix_PlayChannel(channel, clip->chunk, def.loop ? -1 : 0) < 0) {
            Log::Warn("AUDIO: cannot play %s: %s", clip->name().c_str(), Mix_GetError());
            return {};
        }
        // A voice started during a global pause is held at once, without setting its own paused
        // flag, so SetAllPaused(false) lets it run.
        if (_allPaused) Mix_Pause(channel);
        if (def.pitch != 1 && !_pitchWarned) {
            Log::Info("AUDIO: pitch is not applied by the mixer back end");
            _pitchWarned = true;
        }
        // Claimed only once the channel plays, so a failure above leaves the table untouched.
        // Balance follows because it counts only voices in the table.
        const VoiceId id = _table.Claim(slot, clip, def);
        Balance();
        return id;
    }
    void Stop(VoiceId id) override {
        // Live matches the generation, so an old id cannot halt a newer voice that reuses its
        // slot.
        if (detail::Voice* v = Live(id)) {
            Mix_HaltChannel(int(id.slot));
            _table.Release(*v);
            Balance();
        }
    }
    void SetPaused(VoiceId id, bool paused) override {
        if (detail::Voice* v = Live(id)) {
            v->paused = paused;
            ApplyPause(int(id.slot), *v);
            // A paused voice leaves the headroom sum: with two voices of peak 1 at volume 1,
            // pausing one raises the gain from 0.5 to 1.
            Balance();
        }
    }
    void SetVolume(VoiceId id, float volume) override {
        if (detail::Voice* v = Live(id)) {
            v->def.volume = std::clamp(volume, 0.f, 1.f);
            Balance();
        }
    }
    void SetPitch(VoiceId id, float pitch) override {
        if (detail::Voice* v = Live(id)) v->def.pitch = pitch;
    }
    // The queries cast const away because Live may release a voice it finds ended.
    bool IsAlive(VoiceId id) const override { return const_cast<MixerAudioBackend*>(this)->Live(id) != nullptr; }
    bool IsPaused(VoiceId id) const override {
        const detail::Voice* v = const_cast<MixerAudioBackend*>(this)->Live(id);
        return v && v->paused;
    }
    float Position(VoiceId id) const override {
        const detail::Voice* v = const_cast<MixerAudioBackend*>(this)->Live(id);
        return v ? detail::VoiceTable::WrappedPosition(*v) : 0.f;
    }
    float Volume(VoiceId id) const override {
        const detail::Voice* v = const_cast<MixerAudioBackend*>(this)->Live(id);
        // The volume asked for, before the headroom gain.
        return v ? v->def.volume : 0.f;
    }
    void SetAllPaused(bool paused) override {
        _allPaused = paused;
        // The voices' own flags stay as they are, so one paused by itself remains paused when the
        // global pause ends.
        for (size_t i = 0; i < _table.voices().size(); ++i)
            if (_table.voices()[i].alive) ApplyPause(int(i), _table.voices()[i]);
    }
    void StopAll() override {
        Mix_HaltChannel(-1);
        for (detail::Voice& v : _table.voices())
            if (v.alive) _table.Release(v);
    }
    int AliveVoiceCount() const override {
        // Collects ended voices first, so they are not counted while waiting for the next Update.
        const_cast<MixerAudioBackend*>(this)->Refresh();
        return _table.AliveCount();
    }
    // Adds plain dt, without pitch, because the channels play at normal speed whatever the voice's
    // pitch is.
    void Update(float dt) override {
        // The device clock is not ours; the frame clock is close enough for position.
        for (detail::Voice& v : _table.voices())
            if (v.alive && !v.paused && !_allPaused) v.position += dt;
        Refresh();
    }

private:
    bool Decode(const std::shared_ptr<AudioClip>& clip) {
        if (clip->chunk) return true;
        SDL_RWops* rw = SDL_RWFromConstMem(clip->bytes().data(), int(clip->bytes().size()));
        // The 1 makes the mixer close rw, even when loading fails. The samples are converted to
        // the open device's format, which Peak relies on.
        clip->chunk = rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
        if (!clip->chunk) {
            Log::Error("AUDIO: cannot decode %s: %s", clip->name().c_str(), Mix_GetError());
            return false;
        }
        clip->peak = Peak(*clip->chunk);
        // Weak references keep the list from holding clips alive; expired ones are dropped here so
        // it does not grow with every clip ever decoded.
        std::erase_if(_decoded, [](const std::weak_ptr<AudioClip>& w) { return w.expired(); });
        _decoded.push_back(clip);
        return true;
    }
    void ApplyPause(int channel, const detail::Voice& v) {
        if (v.paused || _allPaused) Mix_Pause(channel);
        else Mix_Resume(channel);
    }
    // Voices whose channel went quiet have ended.
    void Refresh() {
        auto& voices = _table.voices();
        bool ended = false;
        // Mix_Playing also reports paused channels as playing, so a paused voice is not taken for
        // an ended one.
        for (size_t i = 0; i < voices.size(); ++i)
            if (voices[i].alive && !Mix_Playing(int(i))) {
                _table.Release(voices[i]);
                ended = true;
            }
        if (ended) Balance();
    }
    // SDL_mixer adds the channels and clamps: each channel gets its volume times the
    // headroom gain, so the sum never reaches the clamp.
    void Balance() {
        // Two voices of peak 0.8 at volume 1 sum to 1.6, so the gain is 0.625 and each channel
        // gets 80 of 128: together exactly full scale.
        const float gain = _table.HeadroomGain(_allPaused);
        auto& voices = _table.voices();
        for (size_t i = 0; i < voices.size(); ++i)
            if (voices[i].alive) Mix_Volume(int(i), MixVolume(voices[i].def.volume * gain));
    }
    // The device format is 16-bit (MIX_DEFAULT_FORMAT).
    static float Peak(const Mix_Chunk& chunk) {
        const auto* samples = reinterpret_cast<const Sint16*>(chunk.abuf);
        int peak = 0;
        // alen counts bytes, two per sample. Widening to int before abs keeps -32768 from
        // overflowing; the min below brings its 32768/32767 back to 1.
        for (Uint32 i = 0; i < chunk.alen / 2; ++i) peak = std::max(peak, std::abs(int(samples[i])));
        return std::min(1.f, float(peak) / 32767.f);
    }
    // Checks the one channel directly, so a voice that ended since the last Refresh already counts
    // as dead.
    detail::Voice* Live(VoiceId id) {
        detail::Voice* v = _table.Find(id);
        if (v && !Mix_Playing(int(id.slot))) {
            _table.Release(*v);
            return nullptr;
        }
        return v;
    }

    detail::VoiceTable _table;
    std::vector<std::weak_ptr<AudioClip>> _decoded;
    int _channels = 0;
    bool _open = false;
    bool _sdlAudio = false;
    bool _allPaused = false;
    bool _pitchWarned = false;
};

}  // namespace

std::unique_ptr<AudioBackend> MakeMixerAudioBackend(std::string& error) {
    auto backend = std::make_unique<MixerAudioBackend>();
    // On failure error holds the reason, and destroying the backend undoes whatever Open had
    // managed.
    if (!backend->Open(error)) return nullptr;
    return backend;
}

}  // namespace engine
