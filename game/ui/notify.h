#pragma once
// Toasts: short messages to the player. One service for the whole run of the app
// starts at most one toast every half second; faster requests wait in a queue, and a
// request equal to the last one waiting is dropped.
//
//   if (Notify* n = Notify::Instance()) n->OnShowToast("Not enough gold!");
#include <functional>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/render/animator.h"
#include "engine/render/animator_target.h"
#include "engine/routine/routine.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rich_text.h"
#include "game/core/deque.h"

class Notify;

/// One toast panel. Cells are reused: a cell's animation ends by calling AnimEvent,
/// which hands the cell back to its service. The animation (an Animator on the
/// cell, on unscaled time) restarts each time the cell is activated; its alpha
/// track drives the cell's canvas group.
class ToastCell : public engine::Behaviour, public engine::IAnimatorTarget {
public:
    static constexpr const char* kAnimationState = "Toast";
    static constexpr const char* kEndEvent = "AnimEvent";

    engine::ObjectRef<engine::RichText> txtContent;
    /// The panel behind the text, sized to it on each show (optional).
    engine::ObjectRef<engine::RectTransform> panel;
    engine::Vec2 panelPadding{90, 56};
    float panelMinWidth = 320;
    float panelMaxWidth = 980;

    void Awake() override;
    void OnEnable() override;

    /// Sets the text the toast shows.
    virtual void OnShow(const std::string& str);
    /// End of the toast's animation: back to the service's free list, and inactive.
    void AnimEvent();

    Notify* Parent() const { return _parent.Get(); }
    void SetParent(Notify* parent) { _parent = parent; }
    const std::string& content() const { return _content; }

    /// Where the service stacks this toast (local y above the lowest row).
    float stackY = 0;

    void SetAnimatedAlpha(float alpha) override;
    void SetAnimatedSprite(const std::shared_ptr<engine::Sprite>&) override {}

protected:
    std::string _content;

private:
    engine::ObjectRef<Notify> _parent;
};

class Notify : public Utilities::SingletonDontDestroy<Notify> {
public:
    static constexpr float TIME_RESHOW_TOAST = 0.5f;  // seconds between two toast starts
    static constexpr int TOAST_LIMIT_SIZE = 45;       // characters before a line break
    static constexpr float kToastRowHeight = 125;     // canvas units between stacked toasts
    static constexpr float kToastRiseFrom = 36;       // a new toast rises into place from below

    /// Makes a new toast cell under the given parent (the toast template).
    std::function<ToastCell*(engine::Transform* parent)> toastTemplate;
    engine::ObjectRef<engine::Transform> toastCellParent;

    void Start() override;
    void OnEnable() override;

    /// Shows content now, or queues it while the half-second gate is closed.
    void OnShowToast(const std::string& content);

    /// Cells that finished and wait to be reused.
    std::vector<engine::ObjectRef<ToastCell>>& ListToast() { return listToast; }
    /// Texts waiting, oldest first.
    const Deque<std::string>& queue() const { return toastQueue; }
    bool canShowToast() const { return m_canShowToast; }

    /// content with one line feed inserted before the last blank of its first 45
    /// characters when it is longer than that (counted in UTF-8 code points).
    static std::string BreakLongLine(const std::string& content);

private:
    ToastCell* TakeCell();
    void StartQueueRoutine();
    void MakeRoomFor(ToastCell* cell);
    engine::Routine IESetCanShowToast();
    engine::Routine IECheckToast();

    std::vector<engine::ObjectRef<ToastCell>> listToast;
    bool m_canShowToast = false;
    Deque<std::string> toastQueue{16};
    engine::RoutineHandle m_checkToastCo;
    engine::RoutineHandle _setCanShowToastRoutine;
};
