#include "game/core/text_extension.h"

#include <vector>

void TextExtension::Ellipsis(engine::RichText* text) {
    if (!text) return;
    const float width = text->rectTransform().rect().width;
    const std::string full = text->text();
    if (GetPreferredWidth(text, full) <= width) return;
    // Cut at code point starts so a multi-byte character is never split.
    std::vector<size_t> starts;
    for (size_t i = 0; i < full.size(); ++i)
        if ((static_cast<unsigned char>(full[i]) & 0xC0) != 0x80) starts.push_back(i);
    std::string candidate;
    for (size_t keep = starts.size(); keep-- > 0;) {
        candidate.assign(full, 0, starts[keep]);
        candidate += "...";
        if (GetPreferredWidth(text, candidate) < width) {
            text->SetText(candidate);
            return;
        }
    }
}

// Labels measure in canvas units already (one unit per reference pixel), so there
// is no pixels-per-unit factor to divide out.
float TextExtension::GetPreferredWidth(const engine::RichText* text, const std::string& s) {
    return text ? text->GetPreferredValues(s).x : 0.f;
}
