#pragma once
// The shop page: a vertical scroll list of sections (ShopChunk), each a title over
// rows (ShopPackageRow) of package cards. Every opening checks the cards again: a card
// whose package can no longer be taken leaves its row, empty rows and sections close
// up, and the sections below follow.
#include <functional>
#include <vector>

#include "engine/core/core.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/ui/popup_base.h"

class ShopPackageUIBase;
class ShopChunk;
class ShopPopup;
class RewardPopup;

class ShopPackageRow : public engine::Behaviour {
public:
    engine::ObjectRef<engine::RectTransform> rectTransform;
    std::vector<engine::ObjectRef<ShopPackageUIBase>> packages;

    ShopChunk* GetShopChunk() const { return _chunk.Get(); }
    void Init(ShopChunk* chunk);
    void SetupBeforeShowing();
    void Show(float delay, std::function<void()> onComplete);
    /// Drops cards that are gone or whose package can no longer be taken.
    void RefreshPackages();
    void RemovePackage(ShopPackageUIBase* card);
    void RefreshPackagesDirty(float duration, float delay);
    /// The tallest card's height; 0 without cards.
    float SizeY() const;

private:
    engine::ObjectRef<ShopChunk> _chunk;
};

class ShopChunk : public engine::Behaviour {
public:
    engine::ObjectRef<engine::RectTransform> rectTransform;
    engine::ObjectRef<engine::RectTransform> titleRT;
    std::vector<engine::ObjectRef<ShopPackageRow>> packageRows;
    float spaceBetweenTitleAndContent = 20;
    float spaceBetweenPackageRows = 20;
    float paddingTop = 10;
    float paddingBottom = 30;

    ShopPopup* GetShopPopup() const { return _popup.Get(); }
    void Awake() override;
    void Init(ShopPopup* popup);
    void SetupBeforeShowing();
    void Show(float delay, std::function<void()> onComplete);
    void RefreshSizeY(float duration, float delayRefresh);
    void RefreshChunkDirty(float duration, float delay);
    /// The height the section's title, rows and spacing need.
    float ComputeSizeY() const;
    /// Where row index sits in a section of height H (its centre, from the section's).
    engine::Vec2 RowPosition(int index, float sectionHeight) const;
    /// A resize is running (tests).
    bool IsResizing() const { return _refreshSizeYSeq.IsActive(); }

private:
    void RefreshPackageRows();
    void SetHeight(float h);
    float Height() const;
    engine::ObjectRef<ShopPopup> _popup;
    engine::Vec3 _defaultTitleRTLocalPos;
    engine::Sequence _showSeq, _refreshSizeYSeq;
    engine::Tween _fitterRestore;
};

class ShopPopup : public PopupBase {
public:
    std::vector<engine::ObjectRef<ShopChunk>> chunks;
    engine::ObjectRef<RewardPopup> rewardPopup;
    engine::ObjectRef<engine::ContentSizeFitter> contentSizeFitter;
    engine::ObjectRef<engine::VerticalLayoutGroup> layoutGroup;
    engine::ObjectRef<engine::ScrollRect> scrollRect;
    engine::ObjectRef<engine::GameObject> lockingAction;
    engine::ObjectRef<engine::Image> titleImage, titleTextImage;

    void OnShow() override;
    /// Re-runs the list's vertical layout (the sections below a resized one follow).
    void RelayoutList();
    /// The content fitter is off while a section changes height.
    void SetFitterEnabled(bool on);

private:
    engine::Sequence _showSeq;
};
