#pragma once
// The fruit factory: themed templates, sprites and faces per level, fruits handed
// out new or reused, and taken back.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/render/draw.h"
#include "game/gameplay/game_types.h"

namespace engine {
class Image;
}
class ObjectController;

class SpawnSystem : public engine::Behaviour {
public:
    engine::Image* evolutionImage = nullptr;
    engine::Transform* spawnPositionTransform = nullptr;

    void Awake() override;

    /// A fruit of level at position (x jittered by up to variance) under parent, or
    /// under the aim point when parent is null.
    ObjectController* Spawn(int32_t level, engine::Vec3 position, engine::Transform* parent, float variance);
    void DeSpawn(ObjectController* objectController);

    const std::vector<ObjectController*>& spawned() const { return _spawned; }
    /// Face sprites of a level by emotion; null when the level is unknown.
    const std::map<FruitEmotion, std::shared_ptr<engine::Sprite>>* EmotionSprites(int32_t level) const;
    size_t PooledCount(int32_t level) const;
    /// The fruit sprite of a level's template; null when the level is unknown.
    std::shared_ptr<engine::Sprite> FruitSprite(int32_t level) const;

    /// Resource path of the template of a level for a fruit theme name.
    static std::string TemplatePath(const std::string& theme, int32_t level);

private:
    struct FruitTemplate {
        std::string path;
        std::shared_ptr<engine::Sprite> sprite;
        std::shared_ptr<engine::Sprite> defaultFace;
    };
    std::map<int32_t, std::vector<ObjectController*>> _pool;  // oldest first
    std::map<int32_t, FruitTemplate> _templates;
    std::map<int32_t, std::map<FruitEmotion, std::shared_ptr<engine::Sprite>>> _emotionSpriteDic;
    std::vector<ObjectController*> _spawned;
};
