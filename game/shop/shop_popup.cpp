/*
 * Opens the shop page and keeps its sections at the right height while cards come and go. Opening
 * runs in passes from page to section to row to card: Init lets cards drop out and settles sizes,
 * SetupBeforeShowing sets the starting pose, and Show plays the staggered entrance, whose
 * completion comes back to the page and takes the lockingAction object away. Later removals travel
 * the other way, from a row through RefreshPackagesDirty to its section and the page. A resize
 * keeps the page's content fitter off until it has finished.
 */
#include "game/shop/shop_popup.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "game/shop/shop_package_ui.h"

using namespace engine;

namespace {
// The last of several staggered animations runs the completion.
std::function<void()> OnLast(bool last, const std::function<void()>& onComplete) {
    return last ? onComplete : std::function<void()>{};
}
}  // namespace

// ---- rows -------------------------------------------------------------------------

void ShopPackageRow::Init(ShopChunk* chunk) {
    _chunk = chunk;
    if (!rectTransform) rectTransform = GetComponent<RectTransform>();
    // A card that takes itself out edits the list: walk a copy.
    const auto cards = packages;
    for (const auto& ref : cards)
        if (ShopPackageUIBase* card = ref.Get()) card->Init(this);
}

void ShopPackageRow::SetupBeforeShowing() {
    for (const auto& ref : packages)
        if (ShopPackageUIBase* card = ref.Get()) card->SetupBeforeShowing();
}

// Only cards that are shown advance the stagger, so a skipped one leaves no gap: with the second
// of three skipped, the first starts at delay and the third at delay + 0.05.
void ShopPackageRow::Show(float delay, std::function<void()> onComplete) {
    int started = 0;
    for (size_t i = 0; i < packages.size(); ++i) {
        ShopPackageUIBase* card = packages[i].Get();
        const bool last = i + 1 == packages.size();
        if (!card || (!card->IsAvailable() && card->hideIfNotAvailable)) {
            // No card comes after a skipped last one to report completion, and the page's lock
            // would stay on, so the row reports here itself.
            if (last && onComplete) onComplete();
            continue;
        }
        card->Show(delay + 0.05f * static_cast<float>(started++), OnLast(last, onComplete));
    }
    if (packages.empty() && onComplete) onComplete();
}

void ShopPackageRow::RefreshPackages() {
    std::erase_if(packages, [](const ObjectRef<ShopPackageUIBase>& ref) { return !ref || !ref->IsAvailable(); });
}

void ShopPackageRow::RemovePackage(ShopPackageUIBase* card) {
    auto it = std::find_if(packages.begin(), packages.end(), [card](const auto& ref) { return ref.Get() == card; });
    if (it != packages.end()) packages.erase(it);
}

// The path for a change while the page is open. Stale cards go first, because the section then
// drops rows left without cards and measures the rest.
void ShopPackageRow::RefreshPackagesDirty(float duration, float delay) {
    RefreshPackages();
    if (ShopChunk* chunk = _chunk.Get()) chunk->RefreshChunkDirty(duration, delay);
}

float ShopPackageRow::SizeY() const {
    float h = 0;
    for (const auto& ref : packages)
        if (const ShopPackageUIBase* card = ref.Get()) h = std::max(h, card->Size().y);
    return h;
}

// ---- sections ---------------------------------------------------------------------

void ShopChunk::Awake() {
    if (!rectTransform) rectTransform = GetComponent<RectTransform>();
    if (RectTransform* t = titleRT.Get()) _defaultTitleRTLocalPos = t->transform().localPosition();
}

float ShopChunk::Height() const { return rectTransform ? rectTransform->sizeDelta().y : 0; }

void ShopChunk::SetHeight(float h) {
    if (RectTransform* r = rectTransform.Get()) r->SetSizeDelta({r->sizeDelta().x, h});
}

// Rows go first: their cards may take themselves out, and only then can empty rows be dropped and
// the height measured. The title's scale is put back to 1 because closing up a section shrinks it
// to 0.
void ShopChunk::Init(ShopPopup* popup) {
    _popup = popup;
    for (const auto& ref : packageRows)
        if (ShopPackageRow* row = ref.Get()) row->Init(this);
    if (RectTransform* t = titleRT.Get()) t->transform().SetLocalScale({1, 1, 1});
    RefreshPackageRows();
    RefreshSizeY(0, 0);
}

void ShopChunk::RefreshPackageRows() {
    std::erase_if(packageRows, [](const ObjectRef<ShopPackageRow>& ref) { return !ref || ref->packages.empty(); });
}

void ShopChunk::RefreshChunkDirty(float duration, float delay) {
    RefreshPackageRows();
    RefreshSizeY(duration, delay);
}

// With a title 40 high, two rows of 100 and the default spacing this gives 10 + 40 + 20 + 30 + 200
// + 20 = 320. A section without rows still counts title and padding, here 100, so RefreshSizeY
// handles that case separately.
float ShopChunk::ComputeSizeY() const {
    float h = paddingTop + (titleRT ? titleRT->sizeDelta().y : 0) + spaceBetweenTitleAndContent + paddingBottom;
    for (const auto& ref : packageRows)
        if (const ShopPackageRow* row = ref.Get()) h += row->SizeY();
    if (!packageRows.empty()) h += spaceBetweenPackageRows * static_cast<float>(packageRows.size() - 1);
    return h;
}

// The section's top edge lies at sectionHeight / 2 and y falls going down. In a section 320 high
// with a 40 title and two rows of 100, row 0 sits at 160 - (70 + 50) = 40 and row 1 at 160 - (70 +
// 150 + 20) = -80, which leaves the bottom padding of 30 below it.
Vec2 ShopChunk::RowPosition(int index, float sectionHeight) const {
    const ShopPackageRow* row = index < static_cast<int>(packageRows.size()) ? packageRows[static_cast<size_t>(index)].Get() : nullptr;
    const float rowY = row ? row->SizeY() : 0;
    const float titleH = titleRT ? titleRT->sizeDelta().y : 0;
    const float i = static_cast<float>(index);
    return {0, sectionHeight / 2 - (paddingTop + titleH + spaceBetweenTitleAndContent + (i + 0.5f) * rowY + spaceBetweenPackageRows * i)};
}

void ShopChunk::RefreshSizeY(float duration, float delayRefresh) {
    const float h = ComputeSizeY();
    if (std::fabs(h - Height()) <= 0.1f) return;
    ShopPopup* popup = _popup.Get();
    if (popup) popup->SetFitterEnabled(false);
    // An earlier resize and its pending restore are stopped before the new one starts; a leftover
    // restore would turn the fitter back on while this height is still moving.
    _refreshSizeYSeq.Kill();
    _fitterRestore.Kill();
    ObjectRef<ShopChunk> self(this);
    // Runs once the height is final. An empty section is switched off before the last relayout, so
    // that the list is laid out without it.
    auto finish = [self] {
        ShopChunk* me = self.Get();
        if (!me) return;
        if (me->packageRows.empty()) me->gameObject().SetActive(false);
        if (ShopPopup* p = me->_popup.Get()) {
            p->SetFitterEnabled(true);
            p->RelayoutList();
        }
    };
    if (duration > 0) {
        if (RectTransform* t = titleRT.Get()) t->transform().SetLocalScale({1, 1, 1});
        _refreshSizeYSeq = Tweens::NewSequence(this);
        _refreshSizeYSeq.SetUpdate(true);
        auto relayout = [self] {
            if (ShopChunk* me = self.Get())
                if (ShopPopup* p = me->_popup.Get()) p->RelayoutList();
        };
        auto height = [this](float to, float d) {
            return Tweens::To<float>(this, [this] { return Height(); }, [this](float v) { SetHeight(v); }, to, d);
        };
        if (packageRows.empty()) {
            // The target is 0 and not h, which still includes title and padding. The title starts
            // 0.05 later and takes 0.05 less, so both end together: for a duration of 0.3 it runs
            // from 0.05 to 0.3.
            _refreshSizeYSeq.Insert(delayRefresh, height(0, duration).OnUpdate(relayout));
            if (RectTransform* t = titleRT.Get())
                _refreshSizeYSeq.Insert(delayRefresh + 0.05f, Tweens::Scale(&t->transform(), 0.f, std::max(0.01f, duration - 0.05f)));
        } else {
            // A section that had closed up was switched off by finish, so it has to be switched on
            // again before it grows.
            gameObject().SetActive(true);
            _refreshSizeYSeq.Insert(delayRefresh, height(h, duration).OnUpdate(relayout));
            for (size_t i = 0; i < packageRows.size(); ++i)
                if (ShopPackageRow* row = packageRows[i].Get())
                    _refreshSizeYSeq.Insert(delayRefresh, Tweens::LocalMove(&row->transform(), RowPosition(static_cast<int>(i), h), duration));
        }
        _refreshSizeYSeq.OnComplete(finish);
        return;
    }
    if (packageRows.empty()) {
        SetHeight(0);
    } else {
        gameObject().SetActive(true);
        SetHeight(h);
        for (size_t i = 0; i < packageRows.size(); ++i)
            if (ShopPackageRow* row = packageRows[i].Get()) {
                const Vec2 p = RowPosition(static_cast<int>(i), h);
                row->transform().SetLocalPosition({p.x, p.y, row->transform().localPosition().z});
            }
        if (popup) popup->RelayoutList();
    }
    // Even an instant change gives the fitter back a moment later, through the same finish as an
    // animated one.
    _fitterRestore = Tweens::DelayedCall(this, 0.02f, finish).SetUpdate(true);
}

void ShopChunk::SetupBeforeShowing() {
    _showSeq.Kill();
    _showSeq = Tweens::NewSequence(this);
    _showSeq.SetUpdate(true);
    if (RectTransform* t = titleRT.Get()) t->transform().SetLocalScale({0, 0, 1});
    for (const auto& ref : packageRows)
        if (ShopPackageRow* row = ref.Get()) row->SetupBeforeShowing();
}

void ShopChunk::Show(float delay, std::function<void()> onComplete) {
    _showSeq.Kill();
    _showSeq = Tweens::NewSequence(this);
    _showSeq.SetUpdate(true);
    if (RectTransform* t = titleRT.Get()) _showSeq.Insert(delay, Tweens::Scale(&t->transform(), 1.f, 0.2f).SetEase(Ease::OutBack));
    ObjectRef<ShopChunk> self(this);
    // Rows are collected when the delay is over, not when Show is called, so rows dropped
    // meanwhile don't count and the last one still present gets the completion.
    _showSeq.InsertCallback(delay, [self, onComplete] {
        ShopChunk* me = self.Get();
        if (!me) return;
        std::vector<ShopPackageRow*> rows;
        for (const auto& ref : me->packageRows)
            if (ShopPackageRow* row = ref.Get()) rows.push_back(row);
        if (rows.empty() && onComplete) onComplete();
        for (size_t k = 0; k < rows.size(); ++k) rows[k]->Show(0.05f * static_cast<float>(k), OnLast(k + 1 == rows.size(), onComplete));
    });
}

// ---- the page ---------------------------------------------------------------------

void ShopPopup::SetFitterEnabled(bool on) {
    if (ContentSizeFitter* f = contentSizeFitter.Get()) f->SetEnabled(on);
}

void ShopPopup::RelayoutList() {
    if (VerticalLayoutGroup* g = layoutGroup.Get())
        if (RectTransform* r = g->GetComponent<RectTransform>()) UI::ForceRebuildLayoutImmediate(*r);
}

void ShopPopup::OnShow() {
    PopupBase::OnShow();
    if (GameObject* lock = lockingAction.Get()) lock->SetActive(true);
    _showSeq.Kill();
    if (Image* t = titleImage.Get()) t->transform().SetLocalScale({1, 0, 1});
    if (Image* t = titleTextImage.Get()) t->transform().SetLocalScale({0, 0, 1});
    _showSeq = Tweens::NewSequence(this);
    _showSeq.SetUpdate(true);
    if (Image* t = titleImage.Get())
        _showSeq.Insert(0.2f, Tweens::To<float>(
                                  t, [t] { return t->transform().localScale().y; },
                                  [t](float v) { t->transform().SetLocalScale({1, v, 1}); }, 1.f, 0.2f)
                                  .SetEase(Ease::OutBack));
    if (Image* t = titleTextImage.Get()) _showSeq.Insert(0.25f, Tweens::Scale(&t->transform(), 1.f, 0.25f).SetEase(Ease::OutBack));
    if (ScrollRect* s = scrollRect.Get()) {
        s->StopMovement();
        s->SetVerticalNormalizedPosition(1);
    }
    std::vector<ShopChunk*> live;
    for (const auto& ref : chunks)
        if (ShopChunk* c = ref.Get()) live.push_back(c);
    for (ShopChunk* c : live) c->Init(this);
    for (ShopChunk* c : live) c->SetupBeforeShowing();
    ObjectRef<ShopPopup> self(this);
    auto unlock = [self] {
        if (ShopPopup* me = self.Get())
            if (GameObject* lock = me->lockingAction.Get()) lock->SetActive(false);
    };
    if (live.empty()) unlock();
    // Delays add up along the way: the second section starts at 0.25, its third row at 0.35 and
    // that row's third shown card at 0.45.
    for (size_t i = 0; i < live.size(); ++i) live[i]->Show(0.2f + 0.05f * static_cast<float>(i), OnLast(i + 1 == live.size(), unlock));
}
