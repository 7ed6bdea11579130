/*
 * Registers a prefab builder for each theme and fruit level, so a fruit can later be made from its
 * resource path. A builder takes its sizes from Def and assembles an inactive root with physics, a
 * body sprite, a face and an ObjectController that refers to these parts. The theme changes the
 * path but not the body.
 */
#include "game/gameplay/fruit_templates.h"

#include <cmath>
#include <string>

#include "engine/physics/collider2d.h"
#include "engine/physics/physics2d.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/platform/resources.h"
#include "engine/render/sprite_renderer.h"
#include "game/gameplay/object_controller.h"

using namespace engine;

FruitPhysicsDef FruitTemplates::Def(int32_t level) {
    static constexpr float kDiameters[11] = {0.55f, 0.75f, 0.95f, 1.15f, 1.4f, 1.65f, 1.9f, 2.2f, 2.5f, 2.8f, 3.2f};
    FruitPhysicsDef def;
    // Levels outside 1..11 are clamped: 0 gives the smallest diameter and 12 the largest.
    def.diameter = kDiameters[level < 1 ? 0 : (level > 11 ? 10 : level - 1)];
    return def;
}

void FruitTemplates::Register() {
    for (const char* theme : {"Default", "Halloween"}) {
        for (int32_t level = 1; level <= 11; ++level) {
            const std::string path = std::string("Objects/") + theme + "/Fruit_" + std::to_string(level);
            Resources::RegisterPrefab(path, [level](Transform* parent) -> GameObject* {
                const FruitPhysicsDef def = Def(level);
                GameObject* root = GameObject::Create("Fruit_" + std::to_string(level), parent);
                root->SetActive(false);  // wired first, woken by the factory
                root->SetTag("MergeObject");
                root->SetLayer(PhysicsLayers::NameToLayer("Fruit"));

                // Enlarges the sprite so that the circle drawn in it matches the collider: level 5
                // has diameter 1.4 and gets scale 1.4 / 0.8 = 1.75.
                const float spriteScale = def.diameter / kBodyFractionOfSprite;  // sprites are 1 unit wide
                GameObject* body = GameObject::Create("Sprite", &root->transform());
                body->transform().SetLocalScale(spriteScale);
                auto* sr = body->AddComponent<SpriteRenderer>();
                // Between the tank's glass and its frame; bigger fruit over smaller.
                sr->sortingOrder = kFruitOrderBase + level * 2;
                GameObject* face = GameObject::Create("Face", &root->transform());
                face->transform().SetLocalScale(spriteScale);
                auto* faceSr = face->AddComponent<SpriteRenderer>();
                // A level takes two orders, body then face: level 3 uses 6 and 7, level 4 uses 8
                // and 9. A face is thus over its own body but under a bigger fruit.
                faceSr->sortingOrder = kFruitOrderBase + level * 2 + 1;

                // The mass set below runs from about 0.82 at level 1 to about 11.4 at level 11, a
                // ratio of 14 where the areas differ by 34.
                auto* rb = root->AddComponent<Rigidbody2D>();
                rb->SetBodyType(RigidbodyType2D::Dynamic);
                // Mass grows slower than area so a big fruit on a small one still stacks.
                rb->SetMass(2.f * std::pow(def.diameter, 1.5f));
                rb->SetDrag(0.05f);
                rb->SetAngularDrag(0.6f);
                auto* circle = root->AddComponent<CircleCollider2D>();
                // The collider sits on the root, whose scale is not touched here; the sprite scale
                // applies to the two children, so the radius stays in world units.
                circle->SetRadius(def.diameter * 0.5f);
                circle->SetFriction(def.friction);
                circle->SetBounciness(def.bounciness);

                auto* controller = root->AddComponent<ObjectController>();
                controller->rigid = rb;
                controller->col = circle;
                controller->spriteRenderer = sr;
                controller->emotionSr = faceSr;
                return root;
            });
        }
    }
}
