#pragma once
namespace engine {
class Scene;
}

/// Builds the home scene: themed backdrop, the game's icon, the play button and the
/// navigation bar.
void BuildHomeScene(engine::Scene& scene);
