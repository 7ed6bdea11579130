#pragma once
// The selected skin of each themed part. Stored as their int values; themed art lives
// under a folder named after the value ("Sprites/Default/...", "Sprites/Halloween/...").
#include <cstdint>

enum class ThemeFruit : int32_t { Default = 1, Halloween = 2 };
enum class ThemeCloud : int32_t { Default = 1, Halloween = 2 };
enum class ThemeBackground : int32_t { Default = 1, Halloween = 2 };

/// True for a stored int that names a theme.
inline constexpr bool IsKnownTheme(int32_t value) { return value == 1 || value == 2; }

/// "Default" or "Halloween"; null for a value outside the enum.
template <class Theme>
inline constexpr const char* ThemeName(Theme theme) {
    switch (static_cast<int32_t>(theme)) {
        case 1: return "Default";
        case 2: return "Halloween";
    }
    return nullptr;
}
