#pragma once
// Builders of the play scene's presentation pieces: effects, floating scores, the
// combo display, the danger line, the backdrop and the in-game audio.
//
// World layout they assume: camera size 10 at the origin, tank inner walls at
// x = +-4.5, floor top at y = -7.4. Draw order on the "Default" sorting layer (fruits
// go between the glass and the frame):
//   wall -100, pattern -99, floor -98, glass -50, [fruits], frame 50, danger line 60,
//   effects 70, floating scores 80.
#include "engine/core/transform.h"
#include "game/core/theme_types.h"

class AudioInGameManager;
class BackgroundInGame;
class ComboField;
class ExplodeFxPool;
class ScorePooler;
class Threshold;

namespace PlayPresentation {
inline constexpr int kWallOrder = -100;
inline constexpr int kPatternOrder = -99;
inline constexpr int kFloorOrder = -98;
inline constexpr int kGlassOrder = -50;
inline constexpr int kFrameOrder = 50;
inline constexpr int kDangerLineOrder = 60;
inline constexpr int kEffectOrder = 70;
inline constexpr int kFloatingScoreOrder = 80;
/// The combo sparkles are world particles drawn over the HUD of a camera canvas.
inline constexpr int kComboFxOrder = 200;

inline constexpr float kTankInnerHalfWidth = 4.5f;
inline constexpr float kFloorTopY = -7.4f;
inline constexpr float kDangerLineWidth = 9.f;
}  // namespace PlayPresentation

/// The combo display under a HUD canvas transform (a screen-space camera canvas keeps
/// its sparkles on top), anchored to the parent's top right; hidden until Show.
ComboField* CreateComboField(engine::Transform* canvasParent);

/// A pool of floating "+n" scores on a world-space canvas under parent: Spawn them at
/// a fruit's world position with scale 1. comboStyle: orange and shown 0.15 s later
/// (the combo bonus); otherwise pale yellow. Both outlined dark for fruit behind.
ScorePooler* CreateScorePool(engine::Transform* parent, bool comboStyle);

/// A pool of merge bursts (preCount 8); Spawn(position, GetExplodeFxScaleByLevel(level)).
ExplodeFxPool* CreateExplodeFxPool(engine::Transform* parent);

/// The danger line across the tank at height y, invisible until warned.
Threshold* CreateThreshold(engine::Transform* parent, float y);

/// The play scene's audio: a "Music" source and four sources "Sound 1".."Sound 4",
/// clips from Sounds/. Plays the background music from its first frame.
AudioInGameManager* CreateAudioInGameManager(engine::Transform* parent);

/// Wall, pattern, floor, tank glass and frame as world sprites in the default art;
/// the component swaps them for the selected theme (and follows changes if runtime).
BackgroundInGame* CreateBackgroundInGame(engine::Transform* parent, bool runtime = false);
