#pragma once
#include <array>
#include <cstdint>

/// What a reward, a package content or a quest box gives. Stored as its int value.
enum class ItemType : int32_t { Gold = 0, BoosterShake = 1, BoosterHammer = 2, BoosterPick = 3 };

inline constexpr std::array<ItemType, 4> AllItemTypes{ItemType::Gold, ItemType::BoosterShake,
                                                      ItemType::BoosterHammer, ItemType::BoosterPick};

/// The value's name ("Gold", "BoosterShake", ...), used in resource paths; null for
/// a value outside the enum.
inline constexpr const char* ItemTypeName(ItemType type) {
    switch (type) {
        case ItemType::Gold: return "Gold";
        case ItemType::BoosterShake: return "BoosterShake";
        case ItemType::BoosterHammer: return "BoosterHammer";
        case ItemType::BoosterPick: return "BoosterPick";
    }
    return nullptr;
}
