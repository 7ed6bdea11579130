#pragma once
// A number label that bumps (moves out and back, scales up and back) whenever a new
// value is written, and by default also when the same value is written again.
#include <string>

#include "engine/core/component.h"
#include "engine/core/transform.h"
#include "engine/tween/ease.h"
#include "engine/tween/tween.h"
#include "engine/ui/rich_text.h"

template <class T>
class TMPU_Animate : public engine::Behaviour {
public:
    engine::ObjectRef<engine::RichText> label;
    /// What is moved and scaled; the component's own transform when none.
    engine::ObjectRef<engine::Transform> affectedTransform;
    float duration = 0.3f;
    /// Ease of all four tweens; OutQuad when empty.
    engine::AnimationCurve animCurve;
    bool includeEqual = true;
    float localMoveX = 0;
    float localMoveY = 0;
    float scaleValue = 1;
    engine::Sequence animSeq;
    bool Active = true;
    std::string cachingText;

    void SetNewData(T newData, std::string text) {
        cachingText = std::move(text);
        SetData(newData);
    }

    const T& Data() const { return data; }
    /// Shows cachingText at once and bumps (see includeEqual).
    void SetData(T v) {
        if (engine::RichText* text = label.Get()) text->SetText(cachingText);
        if (Active && (!Equals(data, v) || includeEqual)) Bump();
        data = v;
    }

protected:
    virtual bool Equals(const T& o1, const T& o2) const = 0;
    T data{};

private:
    engine::Tween Eased(engine::Tween t) const {
        if (animCurve.empty()) t.SetEase(engine::Ease::OutQuad);
        else t.SetEase(animCurve);
        return t;
    }
    void Bump() {
        // A bump still running is put back first, so offsets never pile up.
        if (animSeq.IsActive()) {
            animSeq.Rewind();
            animSeq.Kill();
        }
        engine::Transform* target = affectedTransform.Get();
        if (!target) target = &transform();
        const float half = duration / 2;
        using engine::Tweens;
        animSeq = Tweens::NewSequence(this);
        animSeq.Insert(0, Eased(Tweens::LocalMove(target, {localMoveX, localMoveY}, half).SetRelative()))
            .Insert(0, Eased(Tweens::Scale(target, scaleValue, half)))
            .Insert(half, Eased(Tweens::LocalMove(target, {-localMoveX, -localMoveY}, half).SetRelative()))
            .Insert(half, Eased(Tweens::Scale(target, 1.f, half)));
    }
};

class TMPUAnimateInt : public TMPU_Animate<int32_t> {
protected:
    bool Equals(const int32_t& o1, const int32_t& o2) const override { return o1 == o2; }
};

class TMPUAnimateLong : public TMPU_Animate<int64_t> {
protected:
    bool Equals(const int64_t& o1, const int64_t& o2) const override { return o1 == o2; }
};
