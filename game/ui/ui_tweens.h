#pragma once
// Alpha tweens of interface pieces (images, canvas groups), for screens that fade.
#include "engine/tween/tween.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"

namespace ui_tweens {

inline engine::Tween FadeImage(engine::Image* img, float to, float duration) {
    return engine::Tweens::To<float>(
        img, [img] { return img->color.a; }, [img](float v) { img->color.a = v; }, to, duration);
}

inline engine::Tween FadeGroup(engine::CanvasGroup* group, float to, float duration) {
    return engine::Tweens::To<float>(
        group, [group] { return group->alpha; }, [group](float v) { group->alpha = v; }, to, duration);
}

}  // namespace ui_tweens
