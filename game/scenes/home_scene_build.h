#pragma once
namespace engine {
class Scene;
}

/// Builds the home scene: themed backdrop, the game's icon, the play button and the
/// navigation bar.
/// With autoplay, a bot presses play once the screen has shown for a moment.
void BuildHomeScene(engine::Scene& scene, bool autoplay = false);
