/*
 * Plays a game object's sounds through the audio back end: one main voice for the set clip, and
 * overlapping one-shots kept in a list. Volume, mute and pitch are stored here first and then
 * pushed to the live voices, so a value set before the audio system exists still applies to the
 * next sound. Enabling only queues a play-on-awake request, which PlayPendingAwake carries out
 * later; disabling stops everything.
 */
#include "engine/audio/audio_source.h"

#include <algorithm>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_system.h"
#include "engine/core/log.h"

namespace engine {

// Used by the calls that start or queue a sound, where creating the system on demand is wanted.
// Null only when there is no current application.
AudioSystem* AudioSource::System() const {
    Application* app = Application::Current();
    return app ? &app->Get<AudioSystem>() : nullptr;
}

// For calls that only affect what already plays: never creates the system (teardown).
AudioBackend* AudioSource::Backend() const {
    Application* app = Application::Current();
    AudioSystem* system = app ? app->TryGet<AudioSystem>() : nullptr;
    return system ? &system->backend() : nullptr;
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
    // Setting the same clip again leaves it playing. A different clip stops the main voice but
    // does not start the new one, and one-shots play on.
    if (clip == _clip) return;
    if (AudioBackend* b = Backend()) b->Stop(_voice);
    _voice = {};
    _clip = std::move(clip);
}

void AudioSource::SetVolume(float volume) {
    _volume = std::clamp(volume, 0.f, 1.f);
    ApplyVolume();
}

void AudioSource::SetMute(bool mute) {
    _mute = mute;
    ApplyVolume();
}

void AudioSource::SetPitch(float pitch) {
    _pitch = pitch;
    AudioBackend* b = Backend();
    if (!b) return;
    b->SetPitch(_voice, pitch);
    for (const OneShot& s : _oneShots) b->SetPitch(s.voice, pitch);
}

void AudioSource::ApplyVolume() {
    AudioBackend* b = Backend();
    if (!b) return;
    b->SetVolume(_voice, EffectiveVolume());
    // Each one-shot keeps its own scale, so its volume can be worked out again whenever the
    // source's volume or mute changes.
    for (const OneShot& s : _oneShots) b->SetVolume(s.voice, EffectiveVolume(s.scale));
}

void AudioSource::Play() {
    AudioSystem* system = System();
    if (!system) return;
    AudioBackend& b = system->backend();
    // Play restarts: the old voice is stopped first, since overwriting its id would leave it
    // sounding with no way to reach it.
    b.Stop(_voice);
    _voice = {};
    if (!_clip) {
        // Once per source: a missing clip is played again and again.
        if (!_warnedNoClip) Log::Warn("AUDIO: %s plays no clip", gameObject().name().c_str());
        _warnedNoClip = true;
        return;
    }
    // loop is read only here, so changing it does not affect a voice already started.
    _voice = b.Play(_clip, VoiceDef{.volume = EffectiveVolume(), .pitch = _pitch, .loop = loop});
}

void AudioSource::Stop() {
    AudioBackend* b = Backend();
    if (!b) return;
    b->Stop(_voice);
    _voice = {};
    for (const OneShot& s : _oneShots) b->Stop(s.voice);
    _oneShots.clear();
}

void AudioSource::Pause() {
    AudioBackend* b = Backend();
    if (!b) return;
    b->SetPaused(_voice, true);
    for (const OneShot& s : _oneShots) b->SetPaused(s.voice, true);
}

void AudioSource::UnPause() {
    AudioBackend* b = Backend();
    if (!b) return;
    b->SetPaused(_voice, false);
    for (const OneShot& s : _oneShots) b->SetPaused(s.voice, false);
}

// Leaves the main voice alone and never loops. The missing-clip warning shares its flag with Play,
// so a source logs it once in total.
void AudioSource::PlayOneShot(const std::shared_ptr<AudioClip>& clip, float volumeScale) {
    if (!clip) {
        if (!_warnedNoClip) Log::Warn("AUDIO: %s got a one-shot without a clip", gameObject().name().c_str());
        _warnedNoClip = true;
        return;
    }
    AudioSystem* system = System();
    if (!system) return;
    // Ended one-shots are not removed as they finish; pruning before each new one keeps the list
    // from growing.
    PruneOneShots();
    VoiceId v = system->backend().Play(clip, VoiceDef{.volume = EffectiveVolume(volumeScale), .pitch = _pitch});
    if (!v.IsNull()) _oneShots.push_back({v, volumeScale});
}

bool AudioSource::isPlaying() const {
    AudioBackend* b = Backend();
    // Looks at the main voice only: a source with just one-shots sounding is not playing, nor is a
    // paused one.
    return b && b->IsAlive(_voice) && !b->IsPaused(_voice);
}

bool AudioSource::isPaused() const {
    AudioBackend* b = Backend();
    return b && b->IsPaused(_voice);
}

float AudioSource::time() const {
    AudioBackend* b = Backend();
    return b ? b->Position(_voice) : 0.f;
}

int AudioSource::oneShotCount() const {
    PruneOneShots();
    return int(_oneShots.size());
}

void AudioSource::PruneOneShots() const {
    AudioBackend* b = Backend();
    // With no back end the voices cannot be alive, so the whole list is emptied.
    std::erase_if(_oneShots, [b](const OneShot& s) { return !b || !b->IsAlive(s.voice); });
}

void AudioSource::InternalEnable() {
    if (!playOnAwake) return;
    if (AudioSystem* system = System()) system->QueuePlayOnAwake(this);
}

void AudioSource::InternalDisable() { Stop(); }

void AudioSource::PlayPendingAwake() {
    // Checked again because the source may have changed since it was queued. It may have been
    // disabled, lost its clip, or been started by a direct Play, which must not be restarted.
    if (playOnAwake && _clip && isActiveAndEnabled() && !isPlaying()) Play();
}

}  // namespace engine
