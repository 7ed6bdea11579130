#pragma once
// Screens opened from the command line over a running scene, for screenshots and
// checking art: `--open settings|house-ad|rewarded-ad|loading`, `--theme NAME`.
#include <string>

/// Wears every skin of the theme ("Default", "Halloween"). False for another name.
bool WearTheme(const std::string& theme);
/// Opens the screen; false (logged) when it cannot be shown here.
bool OpenShowcase(const std::string& screen);
