#pragma once
// One weighted candidate of a video reward slot.
#include <cstdint>
#include <optional>

#include "game/core/reward_data.h"

class RewardDataHasProb {
public:
    /// A fixed amount.
    RewardDataHasProb(ItemType itemType, float prob100, int32_t amount)
        : RewardDataHasProb(itemType, prob100, amount, amount) {}
    /// A uniform amount in [amountMin, amountMax].
    RewardDataHasProb(ItemType itemType, float prob100, int32_t amountMin, int32_t amountMax)
        : itemType(itemType), prob100(prob100), amountMin(amountMin), amountMax(amountMax), _isInRange(true) {}
    /// One of two amounts, by their weights.
    RewardDataHasProb(ItemType itemType, float prob100, int32_t amountMin, int32_t amountMax, float amountMinProb100,
                      float amountMaxProb100)
        : itemType(itemType), prob100(prob100), amountMin(amountMin), amountMax(amountMax),
          amountMinProb100(amountMinProb100), amountMaxProb100(amountMaxProb100), _isInRange(false) {}

    ItemType itemType;
    float prob100;  // weight within the slot, in percent
    int32_t amountMin, amountMax;
    float amountMinProb100 = 0, amountMaxProb100 = 0;

    int32_t GetAmount() const;
    /// Drawn on the first call and the same record ever after.
    const RewardData& GetRewardData() const;

private:
    bool _isInRange;
    mutable std::optional<RewardData> _rewardData;
};
