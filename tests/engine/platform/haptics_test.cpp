#include "engine/platform/haptics.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

namespace {

// A game controller of SDL's own making: counts the rumbles it is asked for and
// accepts or refuses them as a real pad might.
struct VirtualPad {
    bool accepts = true;
    int rumbles = 0;  // asked to vibrate (not the stop SDL sends when a pulse ends)
    int index = -1;

    static int Rumble(void* self, Uint16 low, Uint16 high) {
        auto* pad = static_cast<VirtualPad*>(self);
        if (low == 0 && high == 0) return 0;
        ++pad->rumbles;
        return pad->accepts ? 0 : -1;
    }

    bool Attach() {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "test pad";
        desc.userdata = this;
        desc.Rumble = &VirtualPad::Rumble;
        index = SDL_JoystickAttachVirtualEx(&desc);
        return index >= 0;
    }
    void Detach() {
        if (index >= 0) SDL_JoystickDetachVirtual(index);
        index = -1;
    }
};

struct HapticsFixture : ::testing::Test {
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER); }
};

}  // namespace

// A pad that takes the rumble gets one per pulse and the pulse counts as delivered; a
// pad that refuses it leaves the pulse undelivered, without a word.
TEST_F(HapticsFixture, APulseReachesAnAttachedPadAndSaysWhetherItArrived) {
    for (const bool accepts : {true, false}) {
        SCOPED_TRACE(accepts ? "the pad takes rumbles" : "the pad refuses rumbles");
        VirtualPad pad;
        pad.accepts = accepts;
        ASSERT_TRUE(pad.Attach()) << SDL_GetError();
        engine::Haptics::Vibrate();
        EXPECT_EQ(pad.rumbles, 1);
        EXPECT_EQ(engine::Haptics::lastPulseDelivered(), accepts);
        pad.Detach();
    }
}

TEST_F(HapticsFixture, APulseWithoutAnyDeviceIsQuietlyNothing) {
    VirtualPad pad;
    ASSERT_TRUE(pad.Attach()) << SDL_GetError();
    engine::Haptics::Vibrate();  // opens it
    pad.Detach();
    if (SDL_NumJoysticks() > 0 || SDL_NumHaptics() > 0) GTEST_SKIP() << "this machine has a real pad or haptic device";
    engine::Haptics::Vibrate();
    EXPECT_EQ(pad.rumbles, 1) << "a detached pad is never asked again";
    EXPECT_FALSE(engine::Haptics::lastPulseDelivered());
}
