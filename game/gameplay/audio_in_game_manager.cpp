/*
 * Plays the scene's music through one source and its sounds through a rotating set. Between
 * OnEnable and OnDisable it reacts to the sound and music settings and to the start of a scene
 * change, while Start begins the background music. Music fades share one tween handle, _musicTw,
 * which is killed before a new fade takes over, so two fades do not fight over the volume.
 */
#include "game/gameplay/audio_in_game_manager.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "game/core/setting_system.h"
#include "game/ui/load_scene_manager.h"

using namespace engine;

namespace {
// Muting sets the volume to 0 and leaves the clips running, so a sound still playing is heard
// again when the setting comes back on.
float SoundVolume() { return SettingSystem::Instance()->IsSoundOn() ? 1.f : 0.f; }
float MusicVolume() { return SettingSystem::Instance()->IsMusicOn() ? 1.f : 0.f; }
}  // namespace

void AudioInGameManager::Awake() {
    // Dead references go first, so a list holding nothing else counts as empty and the search
    // below fills it.
    std::erase_if(soundSources, [](const ObjectRef<AudioSource>& s) { return s.IsNull(); });
    if (soundSources.empty()) {
        std::vector<AudioSource*> found;
        gameObject().GetComponentsInChildren<AudioSource>(found, true);
        for (AudioSource* s : found)
            if (s->gameObject().name().find("Sound") != std::string::npos) soundSources.emplace_back(s);
    }
    // The entries are positions in soundSources, so that list must keep its size and order from
    // here on.
    _soundSourceIndexPriority.clear();
    for (int i = 0; i < static_cast<int>(soundSources.size()); ++i) _soundSourceIndexPriority.push_back(i);
    if (AudioSource* music = musicSource.Get()) {
        music->SetClip(musicClip);
        music->loop = true;
    }
}

Event<>* AudioInGameManager::SceneLoadBeginEvent() {
    if (LoadSceneManager::IsNull()) return nullptr;  // never create the loader while tearing down
    return &LoadSceneManager::Instance()->OnBeginLoadSceneAsync;
}

void AudioInGameManager::OnEnable() {
    SettingSystem* settings = SettingSystem::Instance();
    settings->onSoundChanged.Add(this, &AudioInGameManager::OnSoundChange);
    settings->onMusicChanged.Add(this, &AudioInGameManager::OnMusicChange);
    // The lambda is removed by its id, which stays 0 when there is no loader to listen to.
    if (Event<>* begin = SceneLoadBeginEvent()) _sceneLoadSub = begin->Add([this] { StopBackgroundMusic(); });
}

void AudioInGameManager::OnDisable() {
    if (SettingSystem::IsNotNull()) {
        SettingSystem* settings = SettingSystem::Instance();
        settings->onSoundChanged.Remove(this, &AudioInGameManager::OnSoundChange);
        settings->onMusicChanged.Remove(this, &AudioInGameManager::OnMusicChange);
    }
    if (Event<>* begin = SceneLoadBeginEvent(); begin && _sceneLoadSub) begin->Remove(_sceneLoadSub);
    _sceneLoadSub = 0;
}

void AudioInGameManager::Start() { PlayBackgroundMusic(); }

// The caller has already checked the source and killed the old tween. With music off the target is
// 0, and the clip plays in silence.
void AudioInGameManager::FadeMusicIn(float volume) {
    AudioSource* music = musicSource.Get();
    music->SetVolume(0);
    _musicTw = Tweens::To<float>(
                   music, [music] { return music->volume(); }, [music](float v) { music->SetVolume(v); }, volume,
                   fadeInMusic)
                   .SetUpdate(true);
}

void AudioInGameManager::FadeMusicOutAndStop() {
    // A fade-in cut short leaves the volume where it stood, and the fade-out starts from there.
    _musicTw.Kill();
    AudioSource* music = musicSource.Get();
    if (!music) return;
    ObjectRef<AudioSource> ref(music);
    _musicTw = Tweens::To<float>(
                   music, [music] { return music->volume(); }, [music](float v) { music->SetVolume(v); }, 0.f,
                   fadeOutMusic)
                   .SetUpdate(true)
                   .OnComplete([ref] {
                       if (AudioSource* s = ref.Get()) s->Stop();
                   });
}

void AudioInGameManager::PlayBackgroundMusic() {
    AudioSource* music = musicSource.Get();
    if (!music) {
        Log::Error("AUDIO: %s has no music source", gameObject().name().c_str());
        return;
    }
    const float volume = MusicVolume();
    music->loop = true;
    // A fade-out left running would pull the volume down and then stop the clip started here.
    _musicTw.Kill();
    music->SetClip(musicClip);
    music->Play();
    FadeMusicIn(volume);
}

void AudioInGameManager::StopBackgroundMusic() { FadeMusicOutAndStop(); }

void AudioInGameManager::StopEndgameMusic() { FadeMusicOutAndStop(); }

void AudioInGameManager::PlayEndgameMusic() {
    AudioSource* music = musicSource.Get();
    if (!music) {
        Log::Error("AUDIO: %s has no music source", gameObject().name().c_str());
        return;
    }
    const float volume = MusicVolume();
    // The end clip plays once; PlayBackgroundMusic turns looping on again.
    music->loop = false;
    _musicTw.Kill();
    music->SetClip(endGameClip);
    music->Play();
    FadeMusicIn(volume);
}

void AudioInGameManager::PlaySound(const std::shared_ptr<AudioClip>& soundClip) {
    if (!soundClip) return;  // a clip that failed to load was logged then
    if (_soundSourceIndexPriority.empty()) {
        Log::Error("AUDIO: %s has no sound sources", gameObject().name().c_str());
        return;
    }
    // The front index moves to the back: 0, 1, 2 becomes 1, 2, 0, so with three sources the fourth
    // sound takes the first source again.
    const int index = _soundSourceIndexPriority.front();
    _soundSourceIndexPriority.erase(_soundSourceIndexPriority.begin());
    _soundSourceIndexPriority.push_back(index);
    AudioSource* source = soundSources[static_cast<size_t>(index)].Get();
    // The index has already moved on, so a destroyed source costs one sound and does not block the
    // queue.
    if (!source) return;
    source->Stop();
    source->SetClip(soundClip);
    source->SetVolume(SoundVolume());
    source->Play();
}

void AudioInGameManager::PlayCrySound() {
    if (crySounds.empty()) return;
    // The upper bound is exclusive: three clips give an index from 0 to 2.
    PlaySound(crySounds[static_cast<size_t>(Random::Range(0, static_cast<int>(crySounds.size())))]);
}

void AudioInGameManager::OnSoundChange(bool /*isOn*/) {
    const float volume = SoundVolume();
    for (const ObjectRef<AudioSource>& s : soundSources)
        if (AudioSource* source = s.Get()) source->SetVolume(volume);
}

void AudioInGameManager::OnMusicChange(bool isOn) {
    // Switching music on restarts the background clip, even if the end clip was the last one
    // played.
    if (isOn) PlayBackgroundMusic();
    else StopBackgroundMusic();
}
