#pragma once
// One short vibration pulse through SDL: a game controller's rumble or a haptic
// device where one is attached, nothing otherwise. Never fails loudly.
namespace engine {

class Haptics {
public:
    static void Vibrate();
    /// Whether the last Vibrate reached a device.
    static bool lastPulseDelivered();
};

}  // namespace engine
