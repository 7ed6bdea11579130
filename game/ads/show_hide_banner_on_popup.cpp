/*
 * Ties the shared banner to this object's enabled state, keeping no count of other popups.
 */
#include "game/ads/show_hide_banner_on_popup.h"

#include "game/ads/ads_manager.h"

void ShowHideBannerOnPopup::OnEnable() { AdsManager::ShowBanner(); }
void ShowHideBannerOnPopup::OnDisable() { AdsManager::HideBanner(); }
