#include "game/ui/notify.h"

#include "engine/tween/tween.h"

using engine::ObjectRef;

void ToastCell::Awake() {
    if (auto* animator = GetComponent<engine::Animator>())
        animator->AddEventHandler(kEndEvent, [this] { AnimEvent(); });
}

void ToastCell::OnEnable() {
    if (auto* animator = GetComponent<engine::Animator>()) animator->Play(kAnimationState, -1, 0.f);
}

void ToastCell::SetAnimatedAlpha(float alpha) {
    if (auto* group = GetComponent<engine::CanvasGroup>()) group->alpha = alpha;
}

void ToastCell::OnShow(const std::string& str) {
    _content = str;
    engine::RichText* text = txtContent.Get();
    if (!text) return;
    text->SetText(str);
    if (engine::RectTransform* rt = panel.Get()) {
        // Measured at the label's full size; an auto-sized label would answer with the
        // size it shrank to in the panel's previous size.
        const bool autoSize = text->enableAutoSizing;
        const float size0 = text->fontSize;
        if (autoSize) {
            text->enableAutoSizing = false;
            text->fontSize = text->fontSizeMax;
        }
        const engine::Vec2 size = text->GetPreferredValues(str);
        float w = size.x + panelPadding.x;
        w = w < panelMinWidth ? panelMinWidth : (w > panelMaxWidth ? panelMaxWidth : w);
        // The text's own box is the panel less its inset: wrapped there, it may need more lines.
        const float textWidth = w - panelPadding.x;
        const float h = text->GetPreferredValues(str, textWidth > 1 ? textWidth : 1).y;
        text->enableAutoSizing = autoSize;
        text->fontSize = size0;
        rt->SetSizeDelta({w, (h > size.y ? h : size.y) + panelPadding.y});
    }
}

void ToastCell::AnimEvent() {
    if (Notify* parent = Parent()) parent->ListToast().push_back(ObjectRef<ToastCell>(this));
    gameObject().SetActive(false);
}

void Notify::Start() { m_canShowToast = true; }

void Notify::OnEnable() {
    if (!HasStarted()) return;
    // Disabling stopped the gate and the queue routine; reopen rather than stay shut.
    if (!_setCanShowToastRoutine.IsRunning()) m_canShowToast = true;
    if (!toastQueue.IsEmpty() && !m_checkToastCo.IsRunning()) StartQueueRoutine();
}

std::string Notify::BreakLongLine(const std::string& content) {
    // Byte offset of each code point start, up to one past the limit.
    size_t chars = 0;
    size_t lastBlank = std::string::npos;
    size_t limitOffset = content.size();
    for (size_t i = 0; i < content.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(content[i]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        if (chars == static_cast<size_t>(TOAST_LIMIT_SIZE)) {
            limitOffset = i;
            break;
        }
        if (c == ' ') lastBlank = i;
        ++chars;
    }
    if (limitOffset == content.size()) return content;  // 45 characters or fewer
    std::string out = content;
    // With no blank to break at, break hard after the 45th character rather than
    // letting one long line run off the panel.
    out.insert(lastBlank != std::string::npos ? lastBlank : limitOffset, 1, '\n');
    return out;
}

ToastCell* Notify::TakeCell() {
    while (!listToast.empty()) {
        ToastCell* cell = listToast.front().Get();
        listToast.erase(listToast.begin());
        if (cell) return cell;  // skip cells that were destroyed meanwhile
    }
    if (!toastTemplate) {
        engine::Log::Error("UI: Notify has no toast template");
        return nullptr;
    }
    ToastCell* cell = toastTemplate(toastCellParent.Get() ? toastCellParent.Get() : &transform());
    if (cell) cell->SetParent(this);
    return cell;
}

void Notify::OnShowToast(const std::string& content) {
    if (m_canShowToast) {
        if (ToastCell* cell = TakeCell()) {
            MakeRoomFor(cell);
            cell->transform().SetAsLastSibling();  // the newest toast draws on top
            cell->gameObject().SetActive(true);
            cell->OnShow(BreakLongLine(content));
        }
        m_canShowToast = false;
        if (!_setCanShowToastRoutine.IsRunning())
            _setCanShowToastRoutine = engine::Routines::Start(this, IESetCanShowToast());
        if (toastQueue.IsEmpty()) {
            m_checkToastCo = {};
            return;
        }
        StartQueueRoutine();
        return;
    }
    if (!toastQueue.IsEmpty() && toastQueue.PeekBack() == content) return;
    toastQueue.PushBack(content);
    // A handle whose routine was stopped (the service was disabled) counts as none,
    // or the queue would never drain again.
    if (m_checkToastCo.IsRunning()) return;
    StartQueueRoutine();
}

// When called from the queue routine itself, the handle it replaces is that routine's
// own, and it ends as soon as it returns.
void Notify::StartQueueRoutine() { m_checkToastCo = engine::Routines::Start(this, IECheckToast()); }

// Toasts still on screen move up a row, so a new one never covers an older one; the
// new one rises into the lowest row.
void Notify::MakeRoomFor(ToastCell* cell) {
    if (engine::Transform* parent = toastCellParent.Get()) {
        for (engine::Transform* child : parent->children()) {
            ToastCell* other = child->gameObject().GetComponent<ToastCell>();
            if (!other || other == cell || !child->gameObject().activeSelf()) continue;
            other->stackY += kToastRowHeight;
            engine::Tweens::Kill(child);
            engine::Tweens::LocalMoveY(child, other->stackY, 0.2f).SetUpdate(true);
        }
    }
    cell->stackY = 0;
    engine::Tweens::Kill(&cell->transform());
    engine::Vec3 p = cell->transform().localPosition();
    cell->transform().SetLocalPosition({p.x, -kToastRiseFrom, p.z});
    engine::Tweens::LocalMoveY(&cell->transform(), 0.f, 0.25f).SetUpdate(true);
}

engine::Routine Notify::IESetCanShowToast() {
    co_await engine::WaitForSecondsRealtime(TIME_RESHOW_TOAST);
    _setCanShowToastRoutine = {};
    m_canShowToast = true;
}

engine::Routine Notify::IECheckToast() {
    co_await engine::WaitUntil([this] { return m_canShowToast; });
    if (!toastQueue.IsEmpty()) OnShowToast(toastQueue.PopFront());
}
