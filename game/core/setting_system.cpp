#include "game/core/setting_system.h"

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/platform/prefs.h"
#include "game/core/stored_records.h"

using engine::Log;
using engine::Prefs;

namespace {
struct SettingSlot {
    std::unique_ptr<SettingSystem> instance;
};
}  // namespace

// One instance per application: a second game in the process loads its own switches.
std::unique_ptr<SettingSystem>& SettingSystem::Slot() { return engine::StateOfCurrentApplication<SettingSlot>().instance; }

SettingSystem* SettingSystem::Instance() {
    std::unique_ptr<SettingSystem>& slot = Slot();
    if (!slot) {
        slot.reset(new SettingSystem());
        slot->Init();
    }
    return slot.get();
}

bool SettingSystem::IsNotNull() { return Slot() != nullptr; }
void SettingSystem::DestroyInstance() { Slot().reset(); }

void SettingSystem::Init() {
    // Raises on a difference from the fresh 0s, though nobody can listen yet.
    auto load = [](int32_t& field, const char* key, engine::Event<bool>& changed) {
        const int32_t value = stored_records::ReadInt("SETTINGS", key, "on").value_or(1);
        // Held as found (it reads as off, and the next toggle stores a clean 1), but told.
        if (value != 0 && value != 1) Log::Error("SETTINGS: %s holds %d, not 0 or 1; it reads as off", key, value);
        const bool differs = value != field;
        field = value;
        if (differs) changed.Raise(value == 1);
    };
    load(_sound, SoundPrefKey, onSoundChanged);
    load(_music, MusicPrefKey, onMusicChanged);
    load(_vibration, VibrationPrefKey, onVibrationChanged);
    Prefs::Save();
}

void SettingSystem::Set(int32_t& field, bool isOn, const char* key, engine::Event<bool>& changed) {
    const int32_t value = isOn ? 1 : 0;
    const bool differs = value != field;
    field = value;
    // Written and saved every time: a stored 7 becomes a clean 0 or 1.
    Prefs::SetInt(key, value);
    Prefs::Save();
    if (differs) changed.Raise(isOn);
}

void SettingSystem::SetSound(bool isOn) { Set(_sound, isOn, SoundPrefKey, onSoundChanged); }
void SettingSystem::SetMusic(bool isOn) { Set(_music, isOn, MusicPrefKey, onMusicChanged); }
void SettingSystem::SetVibration(bool isOn) { Set(_vibration, isOn, VibrationPrefKey, onVibrationChanged); }

void SettingSystem::SetProperties(bool soundOn, bool musicOn, bool vibrationOn) {
    SetSound(soundOn);
    SetMusic(musicOn);
    SetVibration(vibrationOn);
}

void SettingSystem::SaveSettingToPreferences() { Prefs::Save(); }
