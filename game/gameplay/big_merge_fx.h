#pragma once
// The celebration of a big merge (level kMinLevel and up): a white flash over the
// tank, a second, larger burst, a short vertical punch of the camera and a sound of
// its own. All on unscaled time: the new-fruit popup that may follow stops the game
// clock, and the celebration finishes under it rather than freezing mid-flash.
//
// The punch moves the camera along y only: aiming reads x, so a drop during the punch
// lands where the finger is. It adds and takes back its own offset, so a camera placed
// anew meanwhile (the banner's safe area, a resize) keeps its new place.
#include <memory>

#include "engine/audio/audio_clip.h"
#include "engine/core/component.h"
#include "engine/render/camera.h"
#include "engine/tween/tween.h"
#include "engine/ui/graphic.h"

class ExplodeFxPool;
class AudioInGameManager;

class BigMergeFx : public engine::Behaviour {
public:
    static constexpr int kMinLevel = 8;

    // Set in the scene.
    engine::ObjectRef<engine::Camera> camera;
    engine::ObjectRef<engine::Image> flash;  // full screen over the tank, below the popups
    engine::ObjectRef<ExplodeFxPool> burstPool;
    std::shared_ptr<engine::AudioClip> sound;

    float flashAlpha = 0.6f;
    float flashTime = 0.35f;
    /// The second burst's scale over the merge's own.
    float burstScale = 1.8f;
    /// Peak camera offset in world units, and how long the punch lasts.
    float punchStrength = 0.22f;
    float punchTime = 0.3f;

    static bool IsBig(int level) { return level >= kMinLevel; }
    /// Celebrates a merge into level at (world) position; nothing for a small one.
    void Play(engine::Vec3 at, int level);
    /// Celebrations played so far (the run's figure).
    int played() const { return _played; }
    /// The camera offset the punch holds now (0 at rest).
    float punchOffset() const { return _offset; }

    void OnDisable() override;

private:
    void SetOffset(float offset);
    engine::Tween _flashTween;
    engine::Tween _punchTween;
    float _offset = 0;
    float _writtenY = 0;
    int _played = 0;
};
