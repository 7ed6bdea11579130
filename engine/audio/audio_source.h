#pragma once
// A component that plays clips: one main voice (Play/Stop/Pause) plus any number of
// fire-and-forget one-shots. Volume, mute and pitch are plain properties, so a tween
// can drive them every frame; they reach the main voice and the one-shots at once.
//
// isPlaying() is about the main clip only (one-shots do not count) and is false
// while paused. Disabling the component or its object stops everything it plays.
#include <memory>
#include <vector>

#include "engine/audio/audio_backend.h"
#include "engine/core/component.h"

namespace engine {

class AudioClip;
class AudioSystem;

class AudioSource : public Component {
public:
    AudioSource() = default;

    const std::shared_ptr<AudioClip>& clip() const { return _clip; }
    /// Changing the clip stops the main voice, as it would on a tape deck.
    void SetClip(std::shared_ptr<AudioClip> clip);

    float volume() const { return _volume; }
    void SetVolume(float volume);  // clamped to 0..1
    bool mute() const { return _mute; }
    void SetMute(bool mute);
    float pitch() const { return _pitch; }
    void SetPitch(float pitch);
    /// Takes effect at the next Play.
    bool loop = false;
    /// Plays the clip when the component becomes enabled (at the start of the next
    /// frame, so a source built and configured in code still plays).
    bool playOnAwake = false;

    /// Restarts the clip from its beginning.
    void Play();
    void Stop();
    void Pause();
    void UnPause();
    /// Plays clip once over whatever plays, at volume × volumeScale.
    void PlayOneShot(const std::shared_ptr<AudioClip>& clip, float volumeScale = 1);

    bool isPlaying() const;
    bool isPaused() const;
    /// Seconds into the main clip.
    float time() const;
    /// One-shots still sounding (tests, debugging).
    int oneShotCount() const;
    /// The back end's voices of this source, for inspection (volume, position).
    VoiceId voice() const { return _voice; }
    VoiceId oneShotVoice(int index) const { return _oneShots.at(size_t(index)).voice; }

protected:
    void InternalEnable() override;
    void InternalDisable() override;

private:
    friend class AudioSystem;
    AudioBackend* Backend() const;
    AudioSystem* System() const;
    float EffectiveVolume(float scale = 1) const { return _mute ? 0.f : _volume * scale; }
    void ApplyVolume();
    void PruneOneShots() const;
    void PlayPendingAwake();

    struct OneShot {
        VoiceId voice;
        float scale = 1;
    };
    std::shared_ptr<AudioClip> _clip;
    float _volume = 1;
    float _pitch = 1;
    bool _mute = false;
    bool _warnedNoClip = false;
    VoiceId _voice;
    mutable std::vector<OneShot> _oneShots;
};

}  // namespace engine
