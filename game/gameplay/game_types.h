#pragma once
#include <cstdint>

enum class GameState : int32_t { Playing = 10, Pause = 20, End = 30 };

/// Face sprites are named after these values ("0", "1", "100").
enum class FruitEmotion : int32_t { Default = 0, Idle1 = 1, Idle2 = 2, Fear1 = 100, Fear2 = 101 };

const char* FruitEmotionName(FruitEmotion e);
