/*
 * Declares one grid slot and the shop window that drives the grid. The window keeps a pack list
 * for each kind and shares a single set of slots between them, while a slot knows only its own
 * widgets, the pack it shows and the action for a tap. Work passes from OnShow through SelectPanel
 * to the slots, and comes back through their actions to OnClickButton. A widget whose reference is
 * empty is skipped.
 */
#pragma once
// The skin shop: one kind at a time (fruit, background, cloud) as a grid of item
// slots, with large previews of the three packs worn. A pack is bought once for gold
// and then worn by tapping it (or "Use" in the new-item popup).
#include <functional>
#include <memory>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/core.h"
#include "engine/tween/ease.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/data/skin_types.h"
#include "game/ui/in_game_popup_base.h"

class NewItemPopup;
class ShopMiniPopup;
class UIShiny;

class ShopSkinContent : public engine::Behaviour {
public:
    engine::ObjectRef<engine::CanvasGroup> canvasGroup;
    engine::ObjectRef<engine::Image> backgroundImage, previewImage, tickImage;
    std::shared_ptr<engine::Sprite> bgBuySprite, bgBoughtSprite, buySprite, boughtSprite;
    engine::ObjectRef<engine::RichText> titleTmp, priceTmp, selectTmp;
    engine::ObjectRef<engine::Button> button;
    engine::ObjectRef<engine::GameObject> buyField, selectField;
    // Has to be replaced with each change of status, because the action carries the status it was
    // made with; a stale one would, for example, try to buy a pack already owned.
    std::function<void()> onButtonClick;
    // A copy of the pack last given to RefreshData, kept so that the action can be rebuilt when
    // another pack is worn.
    ShopContentData currentData;
    ShopContentStatus currentStatus = ShopContentStatus::NotAvailable;

    void Awake() override;
    void RefreshData(const ShopContentData& data, ShopContentStatus status, std::function<void()> onClick);
    // Changes the look and currentStatus only; the caller renews the action with
    // RefreshActionOnClick.
    void RefreshStatus(ShopContentStatus newStatus);
    void RefreshActionOnClick(std::function<void()> onClick) { onButtonClick = std::move(onClick); }
    void Show(float delay);
    void Hide();

private:
    // Kept so that Show and Hide can stop a reveal still under way.
    engine::Sequence _showTw;
};

class ShopSkinPopup : public InGamePopupBase {
public:
    // List order is slot order: pack i of the open kind goes to shopContents[i]. The store knows a
    // pack by its packId, not by this index.
    std::vector<ShopContentData> fruitPackData, backgroundPackData, cloudPackData;
    std::vector<engine::ObjectRef<ShopSkinContent>> shopContents;
    engine::ObjectRef<engine::Image> fruitPreviewImage, backgroundPreviewImage, cloudPreviewImage;
    engine::ObjectRef<UIShiny> fruitFx, bgFx, cloudFx;
    // Easing of the preview's growth when a pack is worn; when empty, OutQuad is used.
    engine::AnimationCurve scaleAnimCurve;
    engine::ObjectRef<engine::Button> fruitPanelButton, backgroundPanelButton, cloudPanelButton;
    engine::ObjectRef<engine::Image> fruitPanelIcon, backgroundPanelIcon, cloudPanelIcon;
    std::shared_ptr<engine::Sprite> panelOn, panelOff;
    std::shared_ptr<engine::Sprite> fruitIconOn, fruitIconOff, backgroundIconOn, backgroundIconOff, cloudIconOn, cloudIconOff;
    engine::ObjectRef<engine::ScrollRect> scrollRect;
    engine::ObjectRef<NewItemPopup> newItemPopup;
    engine::ObjectRef<ShopMiniPopup> shopMiniPopup;
    engine::ObjectRef<engine::AudioSource> buyAudioSource;
    engine::ObjectRef<engine::Button> closeButton;

    int EffectSortingOrders() override { return 2; }
    void OnShow() override;
    void SelectFruitPanel() { SelectPanel(ShopContentType::Fruit); }
    void SelectBackgroundPanel() { SelectPanel(ShopContentType::Background); }
    void SelectCloudPanel() { SelectPanel(ShopContentType::Cloud); }
    void OnClickFruitButton(ShopSkinContent* slot, const ShopContentData& data, ShopContentStatus status) {
        OnClickButton(ShopContentType::Fruit, slot, data, status);
    }
    void OnClickBackgroundButton(ShopSkinContent* slot, const ShopContentData& data, ShopContentStatus status) {
        OnClickButton(ShopContentType::Background, slot, data, status);
    }
    void OnClickCloudButton(ShopSkinContent* slot, const ShopContentData& data, ShopContentStatus status) {
        OnClickButton(ShopContentType::Cloud, slot, data, status);
    }
    /// The kind whose slots are shown.
    ShopContentType CurrentPanel() const { return _panel; }

protected:
    bool IsAnimateBackground() override { return false; }
    void Awake() override;
    void Start() override;

private:
    void SelectPanel(ShopContentType type);
    void SetupPreviews();
    void OnClickButton(ShopContentType type, ShopSkinContent* slot, const ShopContentData& data, ShopContentStatus status);
    void SelectNewTheme(ShopContentType type, ShopSkinContent* slot, const ShopContentData& data);
    std::function<void()> TapAction(ShopContentType type, ShopSkinContent* slot, const ShopContentData& data, ShopContentStatus status);
    const std::vector<ShopContentData>& PackData(ShopContentType type) const;
    engine::Image* Preview(ShopContentType type) const;
    engine::Tween& PreviewTween(ShopContentType type);
    UIShiny* Fx(ShopContentType type) const;
    // One tween per kind, so a new choice of cloud stops only the cloud preview's growth and not
    // the fruit's.
    engine::Tween _fruitTw, _bgTw, _cloudTw;
    ShopContentType _panel = ShopContentType::Fruit;
};
