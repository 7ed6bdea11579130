#pragma once
// World queries and named layers, on the current application's physics world.
// Queries see fixtures where the last physics step (or the last enable) put them.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"

namespace engine {

class Collider2D;

class PhysicsLayers {
public:
    /// -1 for a name no layer has.
    static int NameToLayer(const std::string& name);
    /// "" for an unnamed layer.
    static std::string LayerToName(int layer);
    static void SetLayerName(int layer, const std::string& name);
};

class LayerMask {
public:
    /// Bits of the named layers; unknown names are skipped (and logged).
    static uint32_t GetMask(std::initializer_list<std::string_view> names);
    template <class... Names>
    static uint32_t GetMask(const Names&... names) {
        return GetMask({std::string_view(names)...});
    }
};

struct RaycastHit2D {
    Collider2D* collider = nullptr;
    Vec2 point;
    Vec2 normal;
    float distance = 0;
    float fraction = 0;
    explicit operator bool() const { return collider != nullptr; }
};

class Physics2D {
public:
    static constexpr uint32_t kAllLayers = 0xffffffffu;
    /// Every layer but "Ignore Raycast" (2).
    static constexpr uint32_t kDefaultRaycastLayers = ~(1u << 2);

    /// The collider containing the point on the mask's layers; with several, the one
    /// with the lowest transform z (nearest the camera), then the newest.
    static Collider2D* OverlapPoint(Vec2 point, uint32_t layerMask = kDefaultRaycastLayers);
    /// Appends every collider containing the point; returns how many were added.
    static int OverlapPointAll(Vec2 point, std::vector<Collider2D*>& out, uint32_t layerMask = kDefaultRaycastLayers);
    static Collider2D* OverlapCircle(Vec2 center, float radius, uint32_t layerMask = kDefaultRaycastLayers);
    static int OverlapCircleAll(Vec2 center, float radius, std::vector<Collider2D*>& out,
                                uint32_t layerMask = kDefaultRaycastLayers);
    /// The first collider along the ray. A ray that starts inside a collider hits it
    /// at distance 0 (so a ray of length 0 is a point query).
    static RaycastHit2D Raycast(Vec2 origin, Vec2 direction, float distance = 1e4f,
                                uint32_t layerMask = kDefaultRaycastLayers);

    static Vec2 gravity();
    static void SetGravity(Vec2 gravity);
    static void IgnoreLayerCollision(int a, int b, bool ignore = true);
    static bool GetIgnoreLayerCollision(int a, int b);
};

}  // namespace engine
