#pragma once
#include "engine/core/core.h"

namespace engine {
class Animator;
}

/// The cloud the fruits drop from; it follows the aim point.
class Cloud : public engine::Behaviour {
public:
    engine::Animator* anim = nullptr;

    void Awake() override;
    void Drop();
    void Fear() {}

    /// Builds the themed "Idle"/"Drop" controller for a cloud theme folder name.
    static void RegisterCloudControllers();
};
