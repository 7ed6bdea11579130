/*
 * Holds one audio back end and passes the application's pause and end-of-frame events on to it.
 * Sources queued for play-on-awake wait in a list that the next OnInput drains.
 */
#include "engine/audio/audio_system.h"

#include <string>
#include <string_view>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/log.h"

namespace engine {

AudioSystem::AudioSystem(Application& app) : Subsystem(app), _backend(MakeNullAudioBackend()) {
    AudioClip::RegisterLoader();
    _pausedSub = app.paused.Add([this](bool paused) { OnPaused(paused); });
}

AudioSystem::~AudioSystem() {
    // The handler captures this, so it must be gone before the object is.
    app().paused.Remove(_pausedSub);
    _backend->StopAll();
}

AudioMode AudioSystem::ModeFromArgs(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--headless" || a == "--screenshot") return AudioMode::Null;
    }
    return AudioMode::Device;
}

bool AudioSystem::Open(AudioMode mode) {
    _backend->StopAll();
    _backend.reset();  // the old device closes before a new one opens
    if (mode == AudioMode::Device) {
        std::string error;
        _backend = MakeMixerAudioBackend(error);
        if (!_backend) Log::Warn("AUDIO: no audio device (%s); sounds are silent", error.c_str());
    }
    // Covers both Null mode and a failed device, so _backend is set again before Open returns; the
    // other methods dereference it unchecked.
    if (!_backend) _backend = MakeNullAudioBackend();
    return !_backend->isNull();
}

void AudioSystem::QueuePlayOnAwake(AudioSource* source) { _pendingAwake.push_back(source); }

void AudioSystem::OnInput() {
    if (_pendingAwake.empty()) return;
    // Playing may enable nothing new, but iterate a moved-out list all the same.
    std::vector<ObjectRef<AudioSource>> pending;
    // A source queued while the loop runs lands in the emptied member list and waits for the next
    // OnInput.
    pending.swap(_pendingAwake);
    for (const ObjectRef<AudioSource>& ref : pending)
        if (AudioSource* s = ref.Get()) s->PlayPendingAwake();
    pending.clear();
    // Skipped if sources were queued meanwhile, since the swap would drop them.
    if (_pendingAwake.empty()) _pendingAwake.swap(pending);  // keep the capacity
}

void AudioSystem::OnEndOfFrame() { _backend->Update(app().time().unscaledDeltaTime); }

void AudioSystem::OnPaused(bool paused) { _backend->SetAllPaused(paused); }

}  // namespace engine
