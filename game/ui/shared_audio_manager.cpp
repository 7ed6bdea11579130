/*
 * Plays the shared interface sounds through one kept component, created on demand. Clicks arrive
 * from the ButtonClicks subscription made in Awake, from listeners added by AddClickSound and from
 * direct calls; they meet in PlayOn, which drops a repeat of the same sound within a frame.
 * CreateSharedAudioManager supplies the clips, and a sound without one just logs a warning.
 */
#include "game/ui/shared_audio_manager.h"

#include "engine/core/log.h"
#include "engine/platform/resources.h"
#include "game/core/setting_system.h"
#include "game/core/ui_build.h"

using namespace engine;

SharedAudioManager* SharedAudioManager::Instance() {
    // The base is named in full because this function hides its Instance; an unqualified call
    // would recurse into itself.
    if (SharedAudioManager* found = SingletonDontDestroy<SharedAudioManager>::Instance()) return found;
    if (!Application::Current()) return nullptr;
    GameObject* go = GameObject::Create("Shared Audio Manager");
    return go->AddComponent<SharedAudioManager>();
}

void SharedAudioManager::Awake() {
    // One source per sound, so a click never cuts a coin sound short.
    auto ensure = [this](ObjectRef<AudioSource>& source) {
        // A source assigned beforehand is kept.
        if (source.Get()) return;
        AudioSource* s = gameObject().AddComponent<AudioSource>();
        s->playOnAwake = false;
        source = s;
    };
    ensure(clickAudioSource);
    ensure(getItemAudioSource);
    ensure(useGoldAudioSource);
    if (Application* app = Application::Current())
        _clickSub = app->Get<ButtonClicks>().clicked.Add([] {
            // IsNull comes first because Instance would otherwise create a new manager.
            if (!SharedAudioManager::IsNull()) SharedAudioManager::Instance()->PlayClick();
        });
}

void SharedAudioManager::OnDestroy() {
    if (!_clickSub) return;
    // The application or the subsystem may be absent by now, and then there is nothing to
    // unsubscribe from.
    if (Application* app = Application::Current())
        if (ButtonClicks* clicks = app->TryGet<ButtonClicks>()) clicks->clicked.Remove(_clickSub);
    _clickSub = 0;
}

void SharedAudioManager::PlayOn(ObjectRef<AudioSource>& source, const std::shared_ptr<AudioClip>& clip, const char* missing,
                                int& lastFrame) {
    if (lastFrame == Time::frameCount()) return;
    // Noted before the clip is checked, so a missing clip warns at most once a frame.
    lastFrame = Time::frameCount();
    if (!clip) {
        Log::Warn("AUDIO: %s", missing);
        return;
    }
    AudioSource* s = source.Get();
    if (!s) return;
    s->SetClip(clip);
    // Read at each play, so a changed setting takes effect from the next sound on.
    s->SetVolume(static_cast<float>(SettingSystem::Instance()->Sound() == 1 ? 1 : 0));
    s->Play();
}

void SharedAudioManager::PlayClick() { PlayOn(clickAudioSource, clickSound, "clickSound is null!", _lastClickFrame); }
void SharedAudioManager::PlayGetItem() { PlayOn(getItemAudioSource, getItemSound, "getItemSound is null!", _lastGetItemFrame); }
void SharedAudioManager::PlayUseGold() { PlayOn(useGoldAudioSource, useGoldSound, "useGoldSound is null!", _lastUseGoldFrame); }

void AddClickSound(Button* button) {
    if (!button) return;
    button->onClick.Add([] {
        // Never brings a service up while scenes are torn down, nor in bare tests.
        if (!SharedAudioManager::IsNull()) SharedAudioManager::Instance()->PlayClick();
    });
}

SharedAudioManager* CreateSharedAudioManager() {
    SharedAudioManager* audio = SharedAudioManager::Instance();
    if (!audio) return nullptr;
    // Fills empty slots only, so calling this again keeps the clips already set.
    if (!audio->clickSound) audio->clickSound = Resources::Load<AudioClip>("Sounds/Click");
    if (!audio->getItemSound) audio->getItemSound = Resources::Load<AudioClip>("Sounds/GetItem");
    if (!audio->useGoldSound) audio->useGoldSound = Resources::Load<AudioClip>("Sounds/UseGold");
    return audio;
}
