#pragma once
// What plays sounds: the SDL2_mixer back end (one mixer channel per voice) or the
// null back end (no device; voices still run their clock and end after the clip's
// length, so game logic behaves the same headless). Main thread only.
#include <cstdint>
#include <memory>
#include <string>

namespace engine {

class AudioClip;

/// One playing sound. A stale id (the voice ended, its slot reused) reads as ended.
struct VoiceId {
    uint32_t slot = 0;
    uint32_t generation = 0;  // 0 is null
    constexpr bool IsNull() const { return generation == 0; }
    constexpr bool operator==(const VoiceId&) const = default;
};

struct VoiceDef {
    float volume = 1;  // 0..1
    float pitch = 1;   // playback speed; the mixer back end plays at 1
    bool loop = false;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual const char* name() const = 0;
    virtual bool isNull() const = 0;

    /// Starts clip from its beginning; a null id when it cannot play. The voice keeps
    /// the clip alive until it ends.
    virtual VoiceId Play(const std::shared_ptr<AudioClip>& clip, const VoiceDef& def) = 0;
    virtual void Stop(VoiceId voice) = 0;
    virtual void SetPaused(VoiceId voice, bool paused) = 0;
    virtual void SetVolume(VoiceId voice, float volume) = 0;
    virtual void SetPitch(VoiceId voice, float pitch) = 0;
    /// Started and not yet ended or stopped; a paused voice is still alive.
    virtual bool IsAlive(VoiceId voice) const = 0;
    virtual bool IsPaused(VoiceId voice) const = 0;
    /// Seconds into the clip (wraps when looping); 0 for an ended voice.
    virtual float Position(VoiceId voice) const = 0;
    virtual float Volume(VoiceId voice) const = 0;
    /// Pauses every voice while the application is in the background, keeping each
    /// voice's own paused flag.
    virtual void SetAllPaused(bool paused) = 0;
    virtual void StopAll() = 0;
    virtual int AliveVoiceCount() const = 0;
    /// Once a frame with the real frame time: voice clocks and ends.
    virtual void Update(float unscaledDeltaTime) = 0;
};

std::unique_ptr<AudioBackend> MakeNullAudioBackend();
/// Opens the default audio device through SDL2_mixer; null (logged) when it fails.
/// Null when no device opens; error says why.
std::unique_ptr<AudioBackend> MakeMixerAudioBackend(std::string& error);

}  // namespace engine
