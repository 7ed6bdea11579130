#pragma once
#include <string>
#include <vector>

#include "engine/core/scene.h"

/// Where the play scene puts things (world units; the camera is 10 high each side).
namespace PlayLayout {
inline constexpr float kAimY = 3.3f;
inline constexpr float kCloudOffsetY = 1.05f;
inline constexpr float kTankHalfWidth = 4.5f;
inline constexpr float kFloorTopY = -7.4f;
inline constexpr float kWallThickness = 2.0f;
inline constexpr float kWallTopY = 6.5f;
// The HUD's panels: over the backdrop, under the tank's glass and the fruits.
inline constexpr int kHudPanelOrder = -60;
// World gravity of the play scene (units / s^2). About three times Earth's in our
// units: the drop from the cloud to the empty floor takes about 0.8 s (1.35 s at
// 9.81, which felt floaty), and a fruit lands with weight.
inline constexpr float kPlayGravity = 30.f;
/// Top edge of the tank's frame art (where the shake booster's lid closes it).
inline constexpr float kTankArtTopY = 5.05f;
inline constexpr float kNextX = 4.4f;
inline constexpr float kNextY = 8.05f;
}  // namespace PlayLayout

/// Builds the play scene: backdrop, tank, cloud, aiming, HUD, popups and the
/// controller. showcasePopup: a popup to open once the game runs (screenshots).
void BuildPlayScene(engine::Scene& scene, bool autoplay, const std::string& showcasePopup = {});
/// The same build as steps of a frame each (the world, the HUD, the popups, the
/// boosters, the controller), for a load spread over frames.
std::vector<engine::SceneBuildStep> PlaySceneBuildSteps(bool autoplay, const std::string& showcasePopup = {});
