/*
 * Fills a grid of slots with the packs of the chosen kind and turns a tap on a slot into buying
 * the pack or wearing it. SelectPanel asks GameData for each pack's status and gives the slot the
 * data, the status and an action from TapAction that has the same status bound into it. A tap runs
 * that action into OnClickButton, which branches on the bound status. Whoever changes a slot's
 * status must therefore also give it a new action.
 */
#include "game/shop/shop_skin_popup.h"

#include <string>

#include "game/ui/daily_ui.h"
#include "game/data/game_data.h"
#include "game/core/setting_system.h"
#include "game/shop/currency_ui.h"
#include "game/shop/shop_package_ui.h"
#include "game/ui/shared_audio_manager.h"

using namespace engine;

namespace {
void PlayClick() {
    if (SharedAudioManager* a = SharedAudioManager::Instance()) a->PlayClick();
}
const Color kOwnedTitle(0.69f, 0.56f, 0.36f, 1);
}  // namespace

// ---- slot -------------------------------------------------------------------------

void ShopSkinContent::Awake() {
    // Subscribed once; the handler looks up onButtonClick at each click, so refilling the slot
    // swaps the action without touching the subscription. With an empty action the click only
    // makes its sound.
    if (Button* b = button.Get()) {
        ObjectRef<ShopSkinContent> self(this);
        b->onClick.Add([self] {
            ShopSkinContent* me = self.Get();
            if (!me) return;
            PlayClick();
            // A copy: the action may hand the slot a new one.
            if (std::function<void()> action = me->onButtonClick) action();
        });
    }
}

void ShopSkinContent::RefreshData(const ShopContentData& data, ShopContentStatus status, std::function<void()> onClick) {
    currentData = data;
    if (Image* img = previewImage.Get()) img->sprite = data.previewSprite;
    if (RichText* t = titleTmp.Get()) t->SetText(data.title);
    if (RichText* t = priceTmp.Get()) t->SetText(std::to_string(data.price));
    RefreshStatus(status);
    onButtonClick = std::move(onClick);
}

// Switches between two looks, for sale and owned, and leaves onButtonClick alone. An owned pack
// shows either the tick (worn) or the select text (not worn), never both, since one flag drives
// the two in opposite ways.
void ShopSkinContent::RefreshStatus(ShopContentStatus newStatus) {
    currentStatus = newStatus;
    auto owned = [this](bool selected) {
        if (GameObject* f = buyField.Get()) f->SetActive(false);
        if (GameObject* f = selectField.Get()) f->SetActive(true);
        if (Image* i = tickImage.Get()) i->gameObject().SetActive(selected);
        if (RichText* t = selectTmp.Get()) t->gameObject().SetActive(!selected);
        if (Button* b = button.Get())
            if (auto* img = b->GetComponent<Image>()) img->sprite = boughtSprite;
        if (Image* bg = backgroundImage.Get()) bg->sprite = bgBoughtSprite;
        if (RichText* t = titleTmp.Get()) t->color = kOwnedTitle;
    };
    switch (newStatus) {
        case ShopContentStatus::Selecting: owned(true); break;
        case ShopContentStatus::Bought: owned(false); break;
        case ShopContentStatus::Available:
            if (GameObject* f = selectField.Get()) f->SetActive(false);
            if (GameObject* f = buyField.Get()) f->SetActive(true);
            if (Button* b = button.Get())
                if (auto* img = b->GetComponent<Image>()) img->sprite = buySprite;
            if (Image* bg = backgroundImage.Get()) bg->sprite = bgBuySprite;
            if (RichText* t = titleTmp.Get()) t->color = Color::White();
            break;
        // Other statuses, such as NotAvailable, are only recorded: the slot keeps the look it had.
        default: break;
    }
}

void ShopSkinContent::Show(float delay) {
    gameObject().SetActive(true);
    // An earlier reveal may still be running when tabs change quickly; killed here, it can't drive
    // the scale along with the new one.
    _showTw.Kill();
    if (CanvasGroup* g = canvasGroup.Get()) g->interactable = false;
    transform().SetLocalScale({0, 0, 1});
    _showTw = Tweens::NewSequence(this);
    _showTw.SetUpdate(true);
    _showTw.Insert(delay, Tweens::Scale(&transform(), 1.f, 0.2f));
    ObjectRef<CanvasGroup> group(canvasGroup);
    _showTw.OnComplete([group] {
        if (CanvasGroup* g = group.Get()) g->interactable = true;
    });
}

void ShopSkinContent::Hide() {
    _showTw.Kill();
    gameObject().SetActive(false);
}

// ---- popup ------------------------------------------------------------------------

void ShopSkinPopup::Awake() {
    ObjectRef<ShopSkinPopup> self(this);
    auto tab = [self](Button* b, ShopContentType type) {
        if (!b) return;
        b->onClick.Add([self, type] {
            if (ShopSkinPopup* me = self.Get()) {
                PlayClick();
                me->SelectPanel(type);
            }
        });
    };
    tab(fruitPanelButton.Get(), ShopContentType::Fruit);
    tab(backgroundPanelButton.Get(), ShopContentType::Background);
    tab(cloudPanelButton.Get(), ShopContentType::Cloud);
    if (Button* b = closeButton.Get())
        b->onClick.Add([self] {
            if (ShopSkinPopup* me = self.Get()) {
                PlayClick();
                me->OnClose();
            }
        });
}

void ShopSkinPopup::Start() { OnShow(); }

void ShopSkinPopup::OnShow() {
    InGamePopupBase::OnShow();
    // The previews of all three kinds are set, then the fruit tab is filled, whatever tab was open
    // last. Both steps overwrite what they find, so a repeated call adds nothing twice.
    SetupPreviews();
    SelectFruitPanel();
}

// Gives a reference to the popup's own list, so the list must not change while a caller walks it.
// Cloud leaves the switch and takes the last return.
const std::vector<ShopContentData>& ShopSkinPopup::PackData(ShopContentType type) const {
    switch (type) {
        case ShopContentType::Fruit: return fruitPackData;
        case ShopContentType::Background: return backgroundPackData;
        case ShopContentType::Cloud: break;
    }
    return cloudPackData;
}

Image* ShopSkinPopup::Preview(ShopContentType type) const {
    switch (type) {
        case ShopContentType::Fruit: return fruitPreviewImage.Get();
        case ShopContentType::Background: return backgroundPreviewImage.Get();
        case ShopContentType::Cloud: break;
    }
    return cloudPreviewImage.Get();
}

Tween& ShopSkinPopup::PreviewTween(ShopContentType type) {
    switch (type) {
        case ShopContentType::Fruit: return _fruitTw;
        case ShopContentType::Background: return _bgTw;
        case ShopContentType::Cloud: break;
    }
    return _cloudTw;
}

UIShiny* ShopSkinPopup::Fx(ShopContentType type) const {
    switch (type) {
        case ShopContentType::Fruit: return fruitFx.Get();
        case ShopContentType::Background: return bgFx.Get();
        case ShopContentType::Cloud: break;
    }
    return cloudFx.Get();
}

void ShopSkinPopup::SetupPreviews() {
    GameData* store = GameData::Instance();
    for (ShopContentType type : {ShopContentType::Fruit, ShopContentType::Cloud, ShopContentType::Background}) {
        // Starts from the default pack and replaces it with the first one the store marks as
        // Selecting, so a missing store or a kind with no such record still yields an id. If no
        // pack in the list has that id, the preview keeps its present sprite.
        std::string id = ShopDataPackId::DefaultId(type);
        if (store)
            for (const ShopPackData& p : store->GetShopPackDataList(type))
                if (p.status == static_cast<int32_t>(ShopContentStatus::Selecting)) {
                    id = p.id;
                    break;
                }
        for (const ShopContentData& pack : PackData(type))
            if (pack.packId == id) {
                if (Image* img = Preview(type)) img->sprite = pack.previewSprite;
                break;
            }
    }
}

std::function<void()> ShopSkinPopup::TapAction(ShopContentType type, ShopSkinContent* slot, const ShopContentData& data,
                                               ShopContentStatus status) {
    ObjectRef<ShopSkinPopup> self(this);
    ObjectRef<ShopSkinContent> slotRef(slot);
    // data is copied into the closure, and OnClickButton gets a reference to that copy. The slot's
    // click handler runs its own copy of the closure, which keeps this data alive while
    // RefreshData replaces the slot's action.
    return [self, slotRef, type, data, status] {
        ShopSkinPopup* me = self.Get();
        ShopSkinContent* s = slotRef.Get();
        if (me && s) me->OnClickButton(type, s, data, status);
    };
}

void ShopSkinPopup::SelectPanel(ShopContentType type) {
    _panel = type;
    struct Tab { ShopContentType type; Button* button; Image* icon; std::shared_ptr<Sprite> on, off; };
    const Tab tabs[3] = {{ShopContentType::Fruit, fruitPanelButton.Get(), fruitPanelIcon.Get(), fruitIconOn, fruitIconOff},
                         {ShopContentType::Background, backgroundPanelButton.Get(), backgroundPanelIcon.Get(), backgroundIconOn, backgroundIconOff},
                         {ShopContentType::Cloud, cloudPanelButton.Get(), cloudPanelIcon.Get(), cloudIconOn, cloudIconOff}};
    for (const Tab& t : tabs) {
        const bool on = t.type == type;
        if (t.button)
            if (auto* img = t.button->GetComponent<Image>()) img->sprite = on ? panelOn : panelOff;
        if (t.icon) t.icon->sprite = on ? t.on : t.off;
    }
    // All slots are hidden first, because the new kind may have fewer packs: with 9 slots and 6
    // packs, slots 0 to 5 are shown again and 6 to 8 stay hidden.
    for (const auto& ref : shopContents)
        if (ShopSkinContent* slot = ref.Get()) slot->Hide();
    if (ScrollRect* s = scrollRect.Get()) s->SetVerticalNormalizedPosition(0);
    GameData* store = GameData::Instance();
    const std::vector<ShopContentData>& packs = PackData(type);
    for (size_t i = 0; i < packs.size() && i < shopContents.size(); ++i) {
        ShopSkinContent* slot = shopContents[i].Get();
        if (!slot) continue;
        const ShopContentStatus status = store ? store->GetShopContentStatus(type, packs[i].packId) : ShopContentStatus::Available;
        slot->RefreshData(packs[i], status, TapAction(type, slot, packs[i], status));
        // The delay grows by 0.1 s per slot: slot 0 starts at once, slot 3 starts at 0.3 s and is
        // full size at 0.5 s.
        slot->Show(0.1f * static_cast<float>(i));
    }
}

// Acts on the status bound into the action, not on the slot's currentStatus. Available tries to
// buy, Bought wears the pack, and a tap on the pack already worn falls to default and changes
// nothing.
void ShopSkinPopup::OnClickButton(ShopContentType type, ShopSkinContent* slot, const ShopContentData& data, ShopContentStatus status) {
    PlayClick();
    GameData* store = GameData::Instance();
    if (!store || !slot) return;
    switch (status) {
        case ShopContentStatus::Available: {
            if (!store->BuyNewSkinPack(type, data)) {
                if (ShopMiniPopup* mini = shopMiniPopup.Get()) mini->OnShow();
                return;
            }
            if (AudioSource* a = buyAudioSource.Get()) {
                a->SetVolume(SettingSystem::Instance() && SettingSystem::Instance()->IsSoundOn() ? 1.f : 0.f);
                a->Play();
            }
            // The slot becomes Bought before the new-item popup opens, so closing that popup
            // without using the pack leaves a slot whose next tap wears it instead of buying
            // again.
            slot->RefreshData(data, ShopContentStatus::Bought, TapAction(type, slot, data, ShopContentStatus::Bought));
            if (NewItemPopup* popup = newItemPopup.Get()) {
                ObjectRef<ShopSkinPopup> self(this);
                ObjectRef<ShopSkinContent> slotRef(slot);
                ObjectRef<NewItemPopup> popupRef(popup);
                popup->Setup(
                    data.previewSprite,
                    [self, slotRef, popupRef, type, data] {
                        if (ShopSkinPopup* me = self.Get())
                            if (ShopSkinContent* s = slotRef.Get()) me->SelectNewTheme(type, s, data);
                        if (NewItemPopup* p = popupRef.Get()) p->OnClose();
                    },
                    [popupRef] {
                        if (NewItemPopup* p = popupRef.Get()) p->OnClose();
                    });
                popup->OnShow();
            }
            return;
        }
        case ShopContentStatus::Bought: SelectNewTheme(type, slot, data); return;
        default: return;
    }
}

// Writes the choice to the store, then brings the preview and the slots in line with it. slot must
// not be null: it is used unchecked at the end, and both callers check it first.
void ShopSkinPopup::SelectNewTheme(ShopContentType type, ShopSkinContent* slot, const ShopContentData& data) {
    if (GameData* store = GameData::Instance()) store->SelectNewTheme(type, data.packId);
    if (Image* preview = Preview(type)) {
        preview->sprite = data.previewSprite;
        if (UIShiny* fx = Fx(type)) {
            fx->gameObject().SetActive(true);
            fx->Play();
        }
        Tween& tw = PreviewTween(type);
        tw.Kill();
        // Back to 1 before growing to 1.3, or a second choice made halfway would start from the
        // size the killed tween left.
        preview->transform().SetLocalScale({1, 1, 1});
        tw = Tweens::Scale(&preview->transform(), 1.3f, 0.25f).SetUpdate(true);
        if (scaleAnimCurve.empty()) tw.SetEase(Ease::OutQuad);
        else tw.SetEase(scaleAnimCurve);
    }
    // The slot worn until now is set back before the new one is marked. In the other order this
    // loop would find the new slot as Selecting too and return it to Bought.
    for (const auto& ref : shopContents)
        if (ShopSkinContent* other = ref.Get(); other && other->currentStatus == ShopContentStatus::Selecting) {
            other->RefreshStatus(ShopContentStatus::Bought);
            other->RefreshActionOnClick(TapAction(type, other, other->currentData, ShopContentStatus::Bought));
        }
    slot->RefreshData(data, ShopContentStatus::Selecting, TapAction(type, slot, data, ShopContentStatus::Selecting));
}
