#pragma once
// The play scene's music and game sounds. Sounds go round a small set of sources,
// least recently used first, so n sounds overlap and the next one cuts the oldest.
// Music fades run on unscaled time: they finish while the game is paused.
#include <memory>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/event.h"
#include "engine/core/singleton.h"
#include "engine/tween/tween.h"

class AudioInGameManager : public Utilities::Singleton<AudioInGameManager> {
public:
    engine::ObjectRef<engine::AudioSource> musicSource;
    std::shared_ptr<engine::AudioClip> musicClip;
    std::shared_ptr<engine::AudioClip> endGameClip;
    float fadeOutMusic = 0.15f;
    float fadeInMusic = 0.2f;
    /// Left empty, it is filled with the sources below whose object's name has "Sound".
    std::vector<engine::ObjectRef<engine::AudioSource>> soundSources;

    std::shared_ptr<engine::AudioClip> mergeSound;
    std::shared_ptr<engine::AudioClip> dropSound;
    std::shared_ptr<engine::AudioClip> explodeSound;
    std::shared_ptr<engine::AudioClip> dangerSound;
    std::vector<std::shared_ptr<engine::AudioClip>> crySounds;

    void PlayBackgroundMusic();
    void StopBackgroundMusic();
    void PlayEndgameMusic();
    void StopEndgameMusic();
    void PlaySound(const std::shared_ptr<engine::AudioClip>& soundClip);
    void PlayDropSound() { PlaySound(dropSound); }
    void PlayMergeSound() { PlaySound(mergeSound); }
    void PlayCrySound();
    void PlayExplodeSound() { PlaySound(explodeSound); }
    void PlayDangerSound() { PlaySound(dangerSound); }

    void OnSoundChange(bool isOn);
    void OnMusicChange(bool isOn);

    /// Source indices, least recently used first.
    const std::vector<int>& soundSourceIndexPriority() const { return _soundSourceIndexPriority; }

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;

private:
    /// The scene loader's "scene change begins" event, once the loader exists; the
    /// music fades out on it.
    static engine::Event<>* SceneLoadBeginEvent();

    void FadeMusicIn(float volume);
    void FadeMusicOutAndStop();

    std::vector<int> _soundSourceIndexPriority;
    engine::Tween _musicTw;
    engine::SubscriptionId _sceneLoadSub = 0;
};
