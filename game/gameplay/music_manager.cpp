/*
 * Plays one clip and steers it by volume until the scene changes. Start begins the loop and
 * subscribes to the music switch and to the start of a scene load, which triggers FadeOut;
 * OnDestroy takes both subscriptions back.
 */
#include "game/gameplay/music_manager.h"

#include "engine/core/log.h"
#include "game/core/setting_system.h"
#include "game/ui/load_scene_manager.h"

using namespace engine;

void MusicManager::Start() {
    Play(true);
    SettingSystem::Instance()->onMusicChanged.Add(this, &MusicManager::OnMusicChange);
    _subscribed = true;
    if (!LoadSceneManager::IsNull())
        _sceneChangeSub = LoadSceneManager::Instance()->OnBeginLoadSceneAsync.Add([this] { FadeOut(); });
}

void MusicManager::OnDestroy() {
    // Either singleton may be gone before this object, so each is checked before it is used.
    if (_subscribed && SettingSystem::IsNotNull())
        SettingSystem::Instance()->onMusicChanged.Remove(this, &MusicManager::OnMusicChange);
    _subscribed = false;
    if (_sceneChangeSub && !LoadSceneManager::IsNull()) LoadSceneManager::Instance()->OnBeginLoadSceneAsync.Remove(_sceneChangeSub);
    _sceneChangeSub = 0;
}

// Unscaled: a change asked for from a paused screen fades all the same.
void MusicManager::FadeOut() {
    AudioSource* source = audioSource.Get();
    if (!source) return;
    _fade.Kill();
    ObjectRef<AudioSource> ref(source);
    _fade = Tweens::To<float>(
                source, [source] { return source->volume(); }, [source](float v) { source->SetVolume(v); }, 0.f,
                fadeOutTime)
                .SetUpdate(true)
                .OnComplete([ref] {
                    // Looked up again through the reference, as the source may be gone when the
                    // fade ends.
                    if (AudioSource* s = ref.Get()) s->Stop();
                });
}

void MusicManager::Play(bool loop) {
    AudioSource* source = audioSource.Get();
    if (!source) {
        Log::Error("AUDIO: music manager without a source");
        return;
    }
    // Muted music still plays, at volume 0, so switching it on later only has to raise the volume.
    // With volumeScale 0.6 the result is 0.6 or 0.
    source->SetVolume((SettingSystem::Instance()->IsMusicOn() ? 1.f : 0.f) * volumeScale);
    source->SetClip(music);
    source->loop = loop;
    source->Play();
}

void MusicManager::OnMusicChange(bool isOn) {
    // A running fade would go on writing its own volume over this one.
    _fade.Kill();
    if (AudioSource* source = audioSource.Get()) source->SetVolume((isOn ? 1.f : 0.f) * volumeScale);
}
