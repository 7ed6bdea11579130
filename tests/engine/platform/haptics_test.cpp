/*
 * Requests two vibrations and, where SDL lists neither joysticks nor haptic devices, expects no
 * pulse reported as delivered.
 */
#include "engine/platform/haptics.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

TEST(HapticsTest, APulseWithoutAnyDeviceIsQuietlyNothing) {
    engine::Haptics::Vibrate();
    engine::Haptics::Vibrate();
    if (SDL_NumJoysticks() == 0 && SDL_NumHaptics() == 0) {
        EXPECT_FALSE(engine::Haptics::lastPulseDelivered());
    }
}
