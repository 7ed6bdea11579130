#pragma once
// Helpers for text labels.
#include <string>

#include "engine/ui/rich_text.h"

class TextExtension {
public:
    /// Shortens the label's text with "..." until it fits the label's width; a text
    /// that fits, or one no shortening makes fit, stays as it is.
    static void Ellipsis(engine::RichText* text);
    /// Width that s takes in the label's settings, in canvas units.
    static float GetPreferredWidth(const engine::RichText* text, const std::string& s);
};
