/*
 * Gives a short rumble on each attached game controller, and falls back to the first SDL haptic
 * device only if no controller accepted it. SDL's subsystems are started on the first pulse, and
 * opened devices stay in a per-application state that closes them when it is destroyed.
 */
#include "engine/platform/haptics.h"

#include <SDL2/SDL.h>

#include <vector>

#include "engine/core/application.h"

namespace engine {
namespace {
constexpr Uint32 kPulseMs = 40;

struct HapticState {
    bool initialised = false;
    bool available = false;
    bool delivered = false;
    std::vector<SDL_GameController*> controllers;
    SDL_Haptic* haptic = nullptr;
    // Devices are closed before the subsystems they belong to are quit; the quit is skipped if the
    // start failed.
    ~HapticState() {
        for (SDL_GameController* c : controllers) SDL_GameControllerClose(c);
        if (haptic) SDL_HapticClose(haptic);
        if (available) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_HAPTIC);
    }
};
// Each application opens (and closes) the controllers it pulses.
HapticState& State() { return StateOfCurrentApplication<HapticState>(); }

// Compares instance ids, because a device index can shift as controllers come and go.
bool IsOpen(const HapticState& s, SDL_JoystickID id) {
    for (SDL_GameController* c : s.controllers)
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id) return true;
    return false;
}
}  // namespace

void Haptics::Vibrate() {
    HapticState& s = State();
    s.delivered = false;
    if (!s.initialised) {
        // Set before the attempt, so a failed start is not retried on later pulses.
        s.initialised = true;
        // A machine without these simply gets no pulse.
        s.available = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_HAPTIC) == 0;
    }
    if (!s.available) return;
    // Controllers come and go: look for new ones on each pulse.
    const int joysticks = SDL_NumJoysticks();
    for (int i = 0; i < joysticks; ++i) {
        if (!SDL_IsGameController(i) || IsOpen(s, SDL_JoystickGetDeviceInstanceID(i))) continue;
        if (SDL_GameController* c = SDL_GameControllerOpen(i)) s.controllers.push_back(c);
    }
    // An unplugged controller stays in the list and is passed over here.
    for (SDL_GameController* c : s.controllers)
        if (SDL_GameControllerGetAttached(c) && SDL_GameControllerRumble(c, 0x7fff, 0x7fff, kPulseMs) == 0)
            s.delivered = true;
    if (s.delivered) return;
    if (!s.haptic && SDL_NumHaptics() > 0) {
        s.haptic = SDL_HapticOpen(0);
        // A device that cannot rumble is closed and forgotten, so the next pulse that needs the
        // fallback opens it afresh.
        if (s.haptic && (SDL_HapticRumbleSupported(s.haptic) != SDL_TRUE || SDL_HapticRumbleInit(s.haptic) != 0)) {
            SDL_HapticClose(s.haptic);
            s.haptic = nullptr;
        }
    }
    if (s.haptic && SDL_HapticRumblePlay(s.haptic, 0.5f, kPulseMs) == 0) s.delivered = true;
}

// True when SDL accepted the last pulse on some device; false before the first pulse.
bool Haptics::lastPulseDelivered() { return State().delivered; }

}  // namespace engine
