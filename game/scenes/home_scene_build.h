#pragma once
#include <functional>
#include <vector>

#include "engine/core/scene.h"

/// Builds the home scene: themed backdrop, the game's icon, the play button and the
/// navigation bar.
/// With autoplay, a bot presses play once the screen has shown for a moment.
void BuildHomeScene(engine::Scene& scene, bool autoplay = false);
/// The same build a part a step, for a load spread over frames (under the loading
/// panel); the scene's objects wake together at the last step.
std::vector<engine::SceneBuildStep> HomeSceneBuildSteps(bool autoplay = false);
/// The home scene's pictures as groups, each small enough for one frame: the
/// start-up scene reads them ahead behind its bar, so the build itself finds them.
std::vector<std::function<void()>> HomeSceneArtLoads();
