#pragma once
// Looping music for a scene that needs nothing else (the home screen); follows the
// music switch and fades out when a scene change begins.
#include <memory>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/tween/tween.h"

class MusicManager : public engine::Behaviour {
public:
    engine::ObjectRef<engine::AudioSource> audioSource;
    std::shared_ptr<engine::AudioClip> music;
    float volumeScale = 1;
    float fadeOutTime = 0.15f;

    void Play(bool loop);
    void OnMusicChange(bool isOn);

    void Start() override;
    void OnDestroy() override;

private:
    void FadeOut();
    bool _subscribed = false;
    engine::SubscriptionId _sceneChangeSub = 0;
    engine::Tween _fade;
};
