/*
 * Loads the art of the selected fruit theme once in Awake, then hands fruits out and takes them
 * back. Spawn reuses the fruit that has waited longest in its level's pool, or instantiates the
 * level's template when none waits, resets it and lists it as spawned. DeSpawn reverses this: it
 * deactivates the fruit, takes it off the list and queues it for reuse. Awake has to run first,
 * since Spawn refuses a level without a template.
 */
#include "game/gameplay/spawn_system.h"

#include <algorithm>
#include <charconv>

#include "engine/platform/resources.h"
#include "engine/render/image.h"
#include "engine/render/sprite_renderer.h"
#include "engine/ui/graphic.h"
#include "game/data/game_data.h"
#include "game/core/theme_types.h"
#include "game/gameplay/object_controller.h"
#include "game/replay/game_inputs.h"

using namespace engine;

std::string SpawnSystem::TemplatePath(const std::string& theme, int32_t level) {
    return "Objects/" + theme + "/Fruit_" + std::to_string(level);
}

void SpawnSystem::Awake() {
    _pool.clear();
    _templates.clear();
    _emotionSpriteDic.clear();
    const ThemeFruit themeValue = GameData::Instance() ? GameData::Instance()->ThemeFruit() : ThemeFruit::Default;
    const std::string theme = ThemeName(themeValue);
    // These are the levels Spawn accepts; for others the lookups return null or 0.
    for (int32_t n = 1; n <= 11; ++n) {
        _pool[n].reserve(16);
        FruitTemplate& t = _templates[n];
        t.path = TemplatePath(theme, n);
        t.sprite = Resources::Load<Sprite>("Sprites/" + theme + "/Fruits/" + std::to_string(n));
        auto& faces = _emotionSpriteDic[n];
        for (const auto& sprite : LoadAllSprites("Sprites/" + theme + "/Fruits/Emotion/" + std::to_string(n))) {
            int value = 0;
            const std::string& name = sprite->name;
            auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), value);
            // Both tests are needed: "x" fails to parse, while "3b" parses as 3 without an error
            // and shows only by the unread rest.
            if (ec != std::errc() || ptr != name.data() + name.size()) {
                // Only numbered faces belong here; one stray file must not cost the level its faces.
                Log::Error("SPAWN: face sprite %s of level %d is not a number", name.c_str(), n);
                continue;
            }
            faces[static_cast<FruitEmotion>(value)] = sprite;
        }
        // A missing face or fruit sprite is logged, but the template stays, so the level can still
        // be spawned with a null sprite.
        auto def = faces.find(FruitEmotion::Default);
        if (def == faces.end()) {
            Log::Error("SPAWN: level %d of theme %s has no default face", n, theme.c_str());
        } else {
            t.defaultFace = def->second;
        }
        if (!t.sprite) Log::Error("SPAWN: no fruit sprite for level %d of theme %s", n, theme.c_str());
    }
    if (evolutionImage) evolutionImage->sprite = Resources::Load<Sprite>("Sprites/" + theme + "/UI/Evolution");
    _spawned.reserve(128);
}

// The pointer leads into this system's own map and is valid until Awake clears it.
const std::map<FruitEmotion, std::shared_ptr<Sprite>>* SpawnSystem::EmotionSprites(int32_t level) const {
    auto it = _emotionSpriteDic.find(level);
    return it == _emotionSpriteDic.end() ? nullptr : &it->second;
}

std::shared_ptr<Sprite> SpawnSystem::FruitSprite(int32_t level) const {
    auto it = _templates.find(level);
    return it == _templates.end() ? nullptr : it->second.sprite;
}

std::shared_ptr<Sprite> SpawnSystem::DefaultFace(int32_t level) const {
    auto it = _templates.find(level);
    return it == _templates.end() ? nullptr : it->second.defaultFace;
}

size_t SpawnSystem::PooledCount(int32_t level) const {
    auto it = _pool.find(level);
    return it == _pool.end() ? 0 : it->second.size();
}

ObjectController* SpawnSystem::Spawn(int32_t level, Vec3 position, Transform* parent, float variance) {
    if (!parent) parent = spawnPositionTransform;
    auto tpl = _templates.find(level);
    if (tpl == _templates.end()) {
        Log::Error("SPAWN: no fruit of level %d", level);
        return nullptr;
    }
    GameInputs* inputs = GameInputs::Current();
    // With a variance of 0.1, x = 2 lands between 1.9 and 2.1. The number comes from the current
    // GameInputs when there is one; a variance of zero or less draws none, so it does not advance
    // that sequence.
    const float d = variance <= 0 ? 0.f : inputs ? inputs->random().Range(-variance, variance) : Random::Range(-variance, variance);
    const Vec3 at{position.x + d, position.y, position.z};
    ObjectController* fruit = nullptr;
    auto& queue = _pool[level];
    if (queue.empty()) {
        GameObject* copy = Resources::Instantiate(tpl->second.path, parent);
        fruit = copy ? copy->GetComponent<ObjectController>() : nullptr;
        if (!fruit) {
            Log::Error("SPAWN: template %s made no fruit", tpl->second.path.c_str());
            // A copy without a controller cannot be tracked or pooled, so it is removed rather
            // than left under the parent.
            if (copy) GameObject::Destroy(copy);
            return nullptr;
        }
        // Needed for new copies only: pools are split by level, so a reused fruit already had its
        // sprite set here.
        if (fruit->spriteRenderer) fruit->spriteRenderer->sprite = tpl->second.sprite;
        if (fruit->emotionSr) fruit->emotionSr->sprite = tpl->second.defaultFace;
    } else {
        fruit = queue.front();
        queue.erase(queue.begin());
        fruit->transform().SetParent(parent, true);
    }
    // A reused fruit is still inactive here, so it is moved, straightened and given its level
    // before it shows again.
    fruit->transform().SetPosition(at);
    fruit->transform().SetRotation(0);
    fruit->InitData(level);
    fruit->SetEmotion(FruitEmotion::Default);
    _spawned.push_back(fruit);
    fruit->gameObject().SetActive(true);
    return fruit;
}

// Call once for each Spawn: every call adds a pool entry, and two entries for one fruit would hand
// it out twice. The fruit joins the pool of the level it reports now. The spawned list shrinks
// here, so a loop over spawned() that takes fruits back needs its own copy.
void SpawnSystem::DeSpawn(ObjectController* objectController) {
    if (!objectController) return;
    objectController->gameObject().SetActive(false);
    std::erase(_spawned, objectController);
    _pool[objectController->Level()].push_back(objectController);
}
