#pragma once
#include <cstdint>

/// What a reward, a package content or a quest box gives. Stored as its int value.
enum class ItemType : int32_t { Gold = 0, BoosterShake = 1, BoosterHammer = 2, BoosterPick = 3 };
