/*
 * Keeps one page of the bottom bar selected and animates the change from one field to the next. A
 * tap on a field's button raises the field's own onClick, which leads through OnSelectPanel to
 * Select; Select swaps the current field, moves the view if asked and slides the highlight. Popups
 * are opened apart from that, by listeners that Navigator::Awake puts on the page buttons. Both
 * kinds of listener read the current page, so the order in which Awake adds them matters.
 */
#include "game/ui/navigator.h"

#include "game/ui/shared_audio_manager.h"
#include "game/ui/ui_tweens.h"

using namespace engine;

namespace {
// Reads x afresh at each step, so the tween changes the height alone.
Tween MoveIconY(RectTransform* rect, float y, float duration) {
    return Tweens::To<float>(
        rect, [rect] { return rect->anchoredPosition().y; },
        [rect](float v) { rect->SetAnchoredPosition({rect->anchoredPosition().x, v}); }, y, duration);
}
Tween FadeText(RichText* text, float alpha, float duration) {
    return Tweens::To<float>(
        text, [text] { return text->color.a; }, [text](float a) { text->color.a = a; }, alpha, duration);
}
const Color kAvailableIcon = Color::White();
const Color kUnavailableIcon{0.55f, 0.58f, 0.62f, 0.55f};
}  // namespace

// Matches the alpha that OnDeSelect fades to, so a field starts out looking unselected.
void NavigatorField::Awake() {
    if (RichText* title = titleTmp.Get()) title->color = Color(1, 1, 1, 0);
}

// Drops the earlier action first, so a second Setup replaces it instead of adding to it. The
// button's listener stays, as it raises onClick rather than holding the action.
void NavigatorField::Setup(int pageIndex, std::function<void()> onClickAction) {
    _pageIndex = pageIndex;
    onClick.Clear();
    if (onClickAction) onClick.Add(std::move(onClickAction));
}

void NavigatorField::AddButtonListener() {
    Button* b = button.Get();
    // Without a button the flag stays false, so the call can be repeated once one is assigned.
    // With it set, a repeat does nothing and a tap isn't counted twice.
    if (!b || _listening) return;
    _listening = true;
    ObjectRef<NavigatorField> self(this);
    b->onClick.Add([self] {
        NavigatorField* me = self.Get();
        if (!me || !me->_available) return;
        if (SharedAudioManager* audio = SharedAudioManager::Instance()) audio->PlayClick();
        me->onClick.Raise();
    });
}

// Changes the look and the response to taps, not the selection: a field that is selected when it
// turns grey stays selected.
void NavigatorField::SetAvailable(bool available) {
    _available = available;
    if (Button* b = button.Get()) b->interactable = available;
    if (Image* icon = iconImage.Get()) icon->color = available ? kAvailableIcon : kUnavailableIcon;
}

void NavigatorField::OnSelect() {
    // A quick change of mind would leave the old sequence pulling the icon and title the other
    // way.
    _selectSeq.Kill();
    _selectSeq = Tweens::NewSequence(this);
    if (Image* icon = iconImage.Get()) {
        RectTransform* rect = icon->GetComponent<RectTransform>();
        _selectSeq.Insert(0, Tweens::Scale(&icon->transform(), kSelectedIconScale, kSelectTime).SetEase(Ease::OutBack));
        _selectSeq.Insert(0, MoveIconY(rect, kSelectedIconY, kSelectTime));
    }
    // The title waits for the icon: it fades from 0.1 s to 0.25 s, while the icon is done at 0.2
    // s. In OnDeSelect it starts at once and is gone at 0.15 s.
    if (RichText* title = titleTmp.Get()) _selectSeq.Insert(kTitleFadeDelay, FadeText(title, 1, kTitleFadeTime));
    _selectSeq.SetUpdate(true);
}

void NavigatorField::OnDeSelect() {
    _selectSeq.Kill();
    _selectSeq = Tweens::NewSequence(this);
    if (Image* icon = iconImage.Get()) {
        RectTransform* rect = icon->GetComponent<RectTransform>();
        _selectSeq.Insert(0, Tweens::Scale(&icon->transform(), 1.f, kSelectTime).SetEase(Ease::InBack));
        _selectSeq.Insert(0, MoveIconY(rect, 0, kSelectTime));
    }
    if (RichText* title = titleTmp.Get()) _selectSeq.Insert(0, FadeText(title, 0, kTitleFadeTime));
    _selectSeq.SetUpdate(true);
}

// --- Navigator ---------------------------------------------------------------------

void Navigator::Awake() {
    _getLeaderboard = false;
    ObjectRef<Navigator> self(this);
    // The page-opening listeners come first: they see the page selected before the tap.
    auto opener = [self](int page, ObjectRef<PopupBase> Navigator::*popup) {
        return [self, page, popup] {
            Navigator* me = self.Get();
            if (!me || me->currentPage() == page) return;
            if (page == kLeaderboardPage && !me->_getLeaderboard) {
                me->_getLeaderboard = true;
                me->onFirstLeaderboardVisit.Raise();
            }
            // The popup is looked up at the tap through the member pointer, so one assigned after
            // Awake opens too.
            if (PopupBase* p = (me->*popup).Get()) p->OnShow();
        };
    };
    if (Button* b = shopButton.Get()) b->onClick.Add(opener(kShopPage, &Navigator::shopPopup));
    if (Button* b = skinButton.Get()) b->onClick.Add(opener(kSkinPage, &Navigator::shopSkinPopup));
    if (Button* b = leaderboardButton.Get()) b->onClick.Add(opener(kLeaderboardPage, &Navigator::leaderboardHomePopup));

    for (int i = 0; i < static_cast<int>(navigatorFields.size()); ++i) {
        NavigatorField* field = navigatorFields[i].Get();
        if (!field) continue;
        // The position in navigatorFields is the page number, so the list must follow the order of
        // the page constants. An empty slot is skipped but keeps its number.
        field->Setup(i, [self, i] {
            if (Navigator* me = self.Get()) me->OnSelectPanel(i);
        });
        // Were this added before the opener, Select would already have made the page current and
        // the opener would return without showing the popup.
        field->AddButtonListener();
    }
    RefreshAvailability();
    if (PageSnapView* view = pagedView.Get()) {
        view->scrollingEnabled = false;  // pages change only through the bar
        view->startingPage = kHomePage;
    }
    Select(kHomePage, true);
}

void Navigator::RefreshAvailability() {
    // Indexed by page number; null marks home, which needs no popup. With shopPopup alone set,
    // fields 0 and 2 are available and 1 and 3 are grey.
    const ObjectRef<PopupBase>* pagePopups[4] = {&shopPopup, &shopSkinPopup, nullptr, &leaderboardHomePopup};
    for (int i = 0; i < static_cast<int>(navigatorFields.size()); ++i)
        if (NavigatorField* field = navigatorFields[i].Get())
            // A page is there when it has a screen (home always has its own).
            field->SetAvailable(i >= 4 || !pagePopups[i] || pagePopups[i]->Get() != nullptr);
}

int Navigator::currentPage() const {
    NavigatorField* f = _currentPanel.Get();
    // Before the first selection this gives -1, which equals no page, so Select lets the first one
    // through.
    return f ? f->PageIndex() : -1;
}

void Navigator::OnSelectPanel(int index) { Select(index, true); }
void Navigator::SlideToNewPanel(int index) { Select(index, false); }

// An index out of range, an empty slot, the current page or a grey field leaves everything as it
// was. moveView is false when the view has already changed page itself and needs no order to go
// there.
void Navigator::Select(int index, bool moveView) {
    if (index < 0 || index >= static_cast<int>(navigatorFields.size())) return;
    NavigatorField* next = navigatorFields[index].Get();
    if (!next || currentPage() == index) return;
    if (!next->available()) return;
    if (NavigatorField* current = _currentPanel.Get()) current->OnDeSelect();
    _currentPanel = next;
    next->OnSelect();
    if (moveView)
        if (PageSnapView* view = pagedView.Get()) view->GoToPage(index);
    // The highlight follows the field's anchor, so it lines up at any screen width.
    if (RectTransform* highlight = selectingImage.Get()) {
        // The new move starts from wherever the highlight stands, and the old one must not go on
        // writing the same anchors.
        _selectingMoveTw.Kill();
        RectTransform* target = next->GetComponent<RectTransform>();
        const float x = target ? target->anchorMin().x : highlight->anchorMin().x;
        _selectingMoveTw = Tweens::To<float>(
                               highlight, [highlight] { return highlight->anchorMin().x; },
                               [highlight](float v) {
                                   // Both anchors get the same x, so the highlight's width doesn't
                                   // stretch with the bar; their heights are kept.
                                   highlight->SetAnchors({v, highlight->anchorMin().y}, {v, highlight->anchorMax().y});
                               },
                               x, kHighlightMoveTime)
                               .SetUpdate(true);
    }
}
