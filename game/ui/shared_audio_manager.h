#pragma once
// The interface sounds every screen shares: a button click, getting an item, spending
// gold. Each plays at the volume of the sound setting (1 or 0: muted sounds play
// silently). One kept instance for the whole run.
#include <memory>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/singleton.h"
#include "engine/ui/button.h"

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

    /// Listens to the clicks of every built button (ButtonClicks) while it lives.
    void Awake() override;
    void OnDestroy() override;

private:
    engine::SubscriptionId _clickSub = 0;
    // Two requests for one sound in one frame (a button's own click and its handler's)
    // play it once.
    int _lastClickFrame = -1, _lastGetItemFrame = -1, _lastUseGoldFrame = -1;
    void PlayOn(engine::ObjectRef<engine::AudioSource>& source, const std::shared_ptr<engine::AudioClip>& clip,
                const char* missing, int& lastFrame);
};

/// The service with its clips ("Sounds/Click", "Sounds/GetItem", "Sounds/UseGold").
/// Returns the existing one, given its clips if it had none.
SharedAudioManager* CreateSharedAudioManager();

/// Makes a button click through the shared sound (before its other listeners when
/// added first). Every button of the game's screens has it.
void AddClickSound(engine::Button* button);
