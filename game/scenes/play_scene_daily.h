#pragma once
// The daily features' part of the play scene: the quest notice, the ad-break offer
// with its controller, and the reward popup they share.
namespace engine {
class Scene;
class Transform;
}  // namespace engine

void BuildPlayDailyPieces(engine::Scene& scene, engine::Transform* hud);
