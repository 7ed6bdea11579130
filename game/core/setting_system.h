#pragma once
// The player's three switches: sound effects, music, vibration. 1 is on, anything else
// off. Each change is written through to the preferences at once and told to listeners.
#include <cstdint>
#include <memory>

#include "engine/core/event.h"

class SettingSystem {
public:
    static constexpr const char* SoundPrefKey = "sys_s_sound";
    static constexpr const char* MusicPrefKey = "sys_s_music";
    static constexpr const char* VibrationPrefKey = "sys_s_vibration";

    /// The current application's instance, created and loaded on first use.
    static SettingSystem* Instance();
    static bool IsNotNull();
    /// Drops the instance; the next Instance() loads anew (tests, a new data folder).
    static void DestroyInstance();
    /// Touching Instance() is what loads the settings; this is the call that does it.
    void EmptyFunction() {}

    int32_t Sound() const { return _sound; }
    int32_t Music() const { return _music; }
    int32_t Vibration() const { return _vibration; }
    bool IsSoundOn() const { return _sound == 1; }
    bool IsMusicOn() const { return _music == 1; }
    bool IsVibrationOn() const { return _vibration == 1; }

    /// Stores 1 or 0 and saves; raises the switch's event only when the value changed.
    void SetSound(bool isOn);
    void SetMusic(bool isOn);
    void SetVibration(bool isOn);
    void SetProperties(bool soundOn, bool musicOn, bool vibrationOn);
    void SaveSettingToPreferences();

    engine::Event<bool> onSoundChanged;
    engine::Event<bool> onMusicChanged;
    engine::Event<bool> onVibrationChanged;

    SettingSystem(const SettingSystem&) = delete;
    SettingSystem& operator=(const SettingSystem&) = delete;

private:
    SettingSystem() = default;
    void Init();
    void Set(int32_t& field, bool isOn, const char* key, engine::Event<bool>& changed);
    static std::unique_ptr<SettingSystem>& Slot();

    int32_t _sound = 0;
    int32_t _music = 0;
    int32_t _vibration = 0;
};
