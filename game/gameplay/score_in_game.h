#pragma once
// A floating "+n" over a merge: fades in, grows and rises, then fades out and asks
// to be put back in its pool.
#include <cstdint>
#include <functional>

#include "engine/tween/tween.h"
#include "engine/ui/rich_text.h"
#include "game/core/pool_base.h"

class ScoreInGame : public PoolableObject {
public:
    engine::ObjectRef<engine::RichText> textTmp;
    /// Seconds before the animation starts (a combo bonus follows the merge score).
    float delayShow = 0;

    void Setup(int64_t score, std::function<void()> deSpawnAction);

    void OnSpawn() override;
    void OnDeSpawn() override;
    void OnDisable() override;

    bool isAnimating() const { return _seq.IsActive(); }

private:
    std::function<void()> _deSpawnAction;
    engine::Sequence _seq;
};

class ScorePooler : public PoolBase<ScoreInGame> {};
