#pragma once
namespace engine {
class Scene;
}

/// The start-up scene: the loading panel over the backdrop while the start-up steps
/// run, then the home scene.
void BuildLoadingScene(engine::Scene& scene);
