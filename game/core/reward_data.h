#pragma once
// The unit of every reward, package content and quest box.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "game/core/item_type.h"

struct RewardData {
    ItemType itemType = ItemType::Gold;
    int32_t amount = 0;

    /// The item's inline sprite tag ("<sprite index=1>" for gold, none for an unknown
    /// type), then split, then the amount: ToText("x") for 100 gold reads "<sprite index=1>x100".
    std::string ToText(const std::string& split) const;

    /// {"itemType": int, "amount": int}
    nlohmann::json ToJson() const;
    /// False (out untouched) unless j is an object with int members itemType and amount.
    static bool FromJson(const nlohmann::json& j, RewardData& out);

    bool operator==(const RewardData&) const = default;
};
