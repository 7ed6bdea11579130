#pragma once
// The shop's screens built in code, as a scene would hold them: the shop page, the
// skin page, the mini gold shop, the gold counter and the small popups.
#include "engine/core/core.h"
#include "game/core/ui_build.h"

class CurrencyField;
class EarnCurrencyPopup;
class NewItemPopup;
class RewardPopup;
class ShopMiniPopup;
class ShopPopup;
class ShopSkinPopup;

/// Inactive popups on their own canvases under parent.
ShopMiniPopup* CreateShopMiniPopup(engine::Transform* parent, RewardPopup* rewards);
NewItemPopup* CreateNewItemPopup(engine::Transform* parent);
EarnCurrencyPopup* CreateEarnCurrencyPopup(engine::Transform* parent, RewardPopup* rewards);
/// The pages, filling page (a page of the home navigation); inactive until opened.
ShopPopup* CreateShopPage(engine::Transform* page, RewardPopup* rewards, ShopMiniPopup* mini);
ShopSkinPopup* CreateSkinPage(engine::Transform* page, ShopMiniPopup* mini, NewItemPopup* newItem);
/// A gold counter: coin, number, and a plus when a tap opens the mini shop.
CurrencyField* CreateCurrencyField(engine::Transform* parent, const ui_build::Place& place, ShopMiniPopup* mini,
                                   bool updateWithCurrencyData, bool stopTimeWhileShowingShop);
