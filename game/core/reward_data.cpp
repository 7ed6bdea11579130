/*
 * Turns a reward into label text, and to and from JSON with the item type carried as its int.
 */
#include "game/core/reward_data.h"

#include <nlohmann/json.hpp>

#include "engine/platform/json.h"

std::string RewardData::ToText(const std::string& split) const {
    const char* tag = "";
    switch (itemType) {
        case ItemType::Gold: tag = "<sprite index=1>"; break;
        case ItemType::BoosterShake: tag = "<sprite index=2>"; break;
        case ItemType::BoosterHammer: tag = "<sprite index=3>"; break;
        case ItemType::BoosterPick: tag = "<sprite index=4>"; break;
    }
    return tag + split + std::to_string(amount);
}

nlohmann::json RewardData::ToJson() const {
    return {{"itemType", static_cast<int32_t>(itemType)}, {"amount", amount}};
}

bool RewardData::FromJson(const nlohmann::json& j, RewardData& out) {
    int32_t type = 0, amount = 0;
    // Both values land in locals first, so a failure on amount after itemType was read still
    // leaves out unchanged.
    if (!engine::ReadField(j, "itemType", type) || !engine::ReadField(j, "amount", amount)) return false;
    // An int that matches no case in ToText still loads, and then prints without a tag.
    out.itemType = static_cast<ItemType>(type);
    out.amount = amount;
    return true;
}
