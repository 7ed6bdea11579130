#pragma once
// Looping music for a scene that needs nothing else; follows the music switch.
#include <memory>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/component.h"

class MusicManager : public engine::Behaviour {
public:
    engine::ObjectRef<engine::AudioSource> audioSource;
    std::shared_ptr<engine::AudioClip> music;
    float volumeScale = 1;

    void Play(bool loop);
    void OnMusicChange(bool isOn);

    void Start() override;
    void OnDestroy() override;

private:
    bool _subscribed = false;
};
