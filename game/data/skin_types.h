#pragma once
// Skin packs: three kinds (fruit, cloud, background), each pack owned or not, and one
// pack of each kind selected. The selected pack names the theme whose art is drawn.
#include <cstdint>
#include <memory>
#include <string>

#include "game/core/theme_types.h"

namespace engine {
struct Sprite;
}

enum class ShopContentType : int32_t { Fruit = 0, Background = 1, Cloud = 2 };
enum class ShopContentStatus : int32_t { NotAvailable = 0, Available = 10, Bought = 20, Selecting = 30 };

/// An owned pack, as stored: {"id": ..., "status": 20 or 30}.
struct ShopPackData {
    std::string id;
    int32_t status = static_cast<int32_t>(ShopContentStatus::Bought);
    bool operator==(const ShopPackData&) const = default;
};

/// A pack as the skin shop offers it.
struct ShopContentData {
    std::string packId;
    std::shared_ptr<engine::Sprite> previewSprite;
    std::string title;
    int64_t price = 0;
};

namespace ShopDataPackId {
struct ThemeFruit {
    static constexpr const char* Default = "s_th_fruit_default";
    static constexpr const char* Halloween = "s_th_fruit_halloween";
};
struct ThemeCloud {
    static constexpr const char* Default = "s_th_cloud_default";
    static constexpr const char* Halloween = "s_th_cloud_halloween";
};
struct ThemeBackground {
    static constexpr const char* Default = "s_th_bg_default";
    static constexpr const char* Halloween = "s_th_bg_halloween";
};
/// The kind's Default and Halloween ids; null for an unknown kind.
const char* DefaultId(ShopContentType type);
const char* HalloweenId(ShopContentType type);
/// 2 for the kind's Halloween id, 1 for any other id.
int32_t ToInt(ShopContentType type, const std::string& packId);
/// The pack id of a theme value of the kind (Default for anything but 2).
const char* FromInt(ShopContentType type, int32_t theme);
}  // namespace ShopDataPackId

inline bool IsKnownContentType(ShopContentType t) {
    return t == ShopContentType::Fruit || t == ShopContentType::Background || t == ShopContentType::Cloud;
}
