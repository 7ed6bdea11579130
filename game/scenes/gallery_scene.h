#pragma once
// "Gallery": one portrait screen that puts the engine's pieces side by side (sprites,
// physics, canvas widgets, rich text, tweens, particles, animator, audio, scrolling),
// for checking the engine by eye and in scene tests before the game screens exist.
//
//   app.scenes().Register("Gallery", [](engine::Scene& s) { BuildGalleryScene(s); });
//
// The bottom row of the canvas is left empty on purpose: more demo buttons go there
// (GalleryExtraButtonRow); its horizontal layout centres whatever is added.
#include <vector>

#include "engine/core/math.h"

namespace engine {
class Animator;
class AudioSource;
class Button;
class Image;
class ParticleSystem;
class RichText;
class Rigidbody2D;
class Scene;
class Transform;
}  // namespace engine

/// What the builder made, for callers that want to poke at it. The pointers stay
/// valid while the scene lives.
struct GalleryScene {
    /// The empty row at the bottom: parent new buttons here (about 300 x 110 each,
    /// room for two or three); a HorizontalLayoutGroup centres them.
    engine::Transform* extraButtonRow = nullptr;

    engine::Button* counterButton = nullptr;  // "Taps: N", counts clicks
    engine::RichText* counterLabel = nullptr;
    engine::Button* soundButton = nullptr;    // plays Sounds/Click
    engine::Button* burstButton = nullptr;    // replays the particle burst
    engine::AudioSource* clickSource = nullptr;
    engine::ParticleSystem* burst = nullptr;  // stars over the tank, first burst ~1.6 s in
    engine::Image* progressRing = nullptr;    // radial fill, looped by a tween
    engine::Animator* cloud = nullptr;        // states "Idle" (bob + blink) and "Drop"
    std::vector<engine::Rigidbody2D*> fruits;
    /// The tank's inside in world units (walls and floor are its edges).
    engine::Rect tankInside;
};

/// Builds the gallery into scene (the scene being loaded). Registers the sprite and
/// audio loaders it needs and names physics layer 8 "Fruit" when it has no name.
GalleryScene BuildGalleryScene(engine::Scene& scene);

/// The empty bottom row of a built gallery, or null when scene has none.
engine::Transform* GalleryExtraButtonRow(engine::Scene& scene);
