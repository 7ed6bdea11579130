#include "game/core/looping_image.h"

#include <cmath>

// Each image keeps its own uv window, so no shared material is touched and nothing
// needs copying before the offset moves.
void LoopingImage::OnEnable() {
    if (!m_Image) m_Image = GetComponent<engine::RawImage>();
    _offset = {};
    Apply();
}

void LoopingImage::LateUpdate() {
    _offset += lapseSpeed * engine::Time::deltaTime();
    // Drop whole turns so the offset stays within -1..1 however long it runs.
    if (std::fabs(_offset.x) >= 1.f) _offset.x -= std::trunc(_offset.x);
    if (std::fabs(_offset.y) >= 1.f) _offset.y -= std::trunc(_offset.y);
    Apply();
}

void LoopingImage::Apply() {
    engine::RawImage* img = m_Image.Get();
    if (!img) return;
    // uv windows run from the top-left; a positive v offset moves up the texture.
    img->uvRect.x = _offset.x;
    img->uvRect.y = -_offset.y;
}
