#pragma once
// The home screen's bottom bar: four buttons over a paged view (shop, skins, home,
// leaderboard). Selecting a page opens its popup, slides the view to it and moves the
// highlight under its button. A page whose screen is not built yet has no popup: its
// button is greyed and cannot be selected.
#include <vector>

#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/ui/popup_base.h"

class NavigatorField : public engine::Behaviour {
public:
    static constexpr float kSelectTime = 0.2f;
    static constexpr float kSelectedIconScale = 1.1f;
    static constexpr float kSelectedIconY = 50;
    static constexpr float kTitleFadeDelay = 0.1f;
    static constexpr float kTitleFadeTime = 0.15f;

    engine::Event<> onClick;
    engine::ObjectRef<engine::Button> button;
    engine::ObjectRef<engine::Image> iconImage;
    engine::ObjectRef<engine::RichText> titleTmp;
    int PageIndex() const { return _pageIndex; }

    void Setup(int pageIndex, std::function<void()> onClickAction);
    void AddButtonListener();
    void OnSelect();
    void OnDeSelect();
    /// A page without a screen yet: greyed, taps do nothing.
    void SetAvailable(bool available);
    bool available() const { return _available; }

    void Awake() override;

private:
    int _pageIndex = 0;
    bool _available = true;
    bool _listening = false;
    engine::Sequence _selectSeq;
};

class Navigator : public engine::Behaviour {
public:
    static constexpr int kShopPage = 0, kSkinPage = 1, kHomePage = 2, kLeaderboardPage = 3;
    static constexpr float kHighlightMoveTime = 0.2f;

    engine::ObjectRef<engine::PageSnapView> pagedView;
    std::vector<engine::ObjectRef<NavigatorField>> navigatorFields;
    engine::ObjectRef<engine::RectTransform> selectingImage;
    engine::ObjectRef<engine::Button> shopButton, skinButton, homeButton, leaderboardButton;
    // The pages' screens; none yet for shop, skins and leaderboard (their own issues).
    engine::ObjectRef<PopupBase> shopPopup, shopSkinPopup, leaderboardHomePopup;
    /// Raised on the first visit to the leaderboard page since the bar was made.
    engine::Event<> onFirstLeaderboardVisit;

    /// Selects page index without moving the view (the view's own page change).
    void SlideToNewPanel(int index);
    /// Selects page index as a tap on its button does.
    void OnSelectPanel(int index);
    int currentPage() const;
    /// Greys the bar buttons of pages without a screen; call after setting a page's popup.
    void RefreshAvailability();
    NavigatorField* currentField() const { return _currentPanel.Get(); }

    void Awake() override;

private:
    void Select(int index, bool moveView);
    engine::ObjectRef<NavigatorField> _currentPanel;
    engine::Tween _selectingMoveTw;
    bool _getLeaderboard = false;
};
