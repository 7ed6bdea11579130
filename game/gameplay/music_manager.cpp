/*
 * Starts a looping track and keeps its volume in step with the music setting through a
 * subscription held until OnDestroy.
 */
#include "game/gameplay/music_manager.h"

#include "engine/core/log.h"
#include "game/data/setting_system.h"

using namespace engine;

void MusicManager::Start() {
    Play(true);
    SettingSystem::Instance()->onMusicChanged.Add(this, &MusicManager::OnMusicChange);
    _subscribed = true;
}

void MusicManager::OnDestroy() {
    // The setting system may already be gone at teardown, and without a Start there is nothing to
    // remove.
    if (_subscribed && SettingSystem::IsNotNull())
        SettingSystem::Instance()->onMusicChanged.Remove(this, &MusicManager::OnMusicChange);
    _subscribed = false;
}

void MusicManager::Play(bool loop) {
    AudioSource* source = audioSource.Get();
    if (!source) {
        Log::Error("AUDIO: music manager without a source");
        return;
    }
    // With music off the track still plays, silently, so switching it on needs only a volume
    // change.
    source->SetVolume(SettingSystem::Instance()->IsMusicOn() ? 1.f : 0.f);
    source->SetClip(music);
    source->loop = loop;
    source->Play();
}

void MusicManager::OnMusicChange(bool isOn) {
    if (AudioSource* source = audioSource.Get()) source->SetVolume((isOn ? 1.f : 0.f) * volumeScale);
}
