#pragma once
// The interface sounds every screen shares: a button click, getting an item, spending
// gold. Each plays at the volume of the sound setting (1 or 0: muted sounds play
// silently). One kept instance for the whole run.
#include <memory>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/singleton.h"

class SharedAudioManager : public Utilities::SingletonDontDestroy<SharedAudioManager> {
public:
    /// The instance; when there is none, a new silent one (no clips) on an object
    /// named "Shared Audio Manager".
    static SharedAudioManager* Instance();

    engine::ObjectRef<engine::AudioSource> clickAudioSource;
    engine::ObjectRef<engine::AudioSource> getItemAudioSource;
    engine::ObjectRef<engine::AudioSource> useGoldAudioSource;
    std::shared_ptr<engine::AudioClip> clickSound;
    std::shared_ptr<engine::AudioClip> getItemSound;
    std::shared_ptr<engine::AudioClip> useGoldSound;

    void PlayClick();
    void PlayGetItem();
    void PlayUseGold();

    void Awake() override;

private:
    void PlayOn(engine::ObjectRef<engine::AudioSource>& source, const std::shared_ptr<engine::AudioClip>& clip,
                const char* missing);
};

/// The service with its clips ("Sounds/Click", "Sounds/GetItem", "Sounds/UseGold").
/// Returns the existing one, given its clips if it had none.
SharedAudioManager* CreateSharedAudioManager();
