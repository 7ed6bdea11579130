#pragma once
// The one door to ads: every feature asks through this static facade, which turns a
// missing ad into the right answer for its caller (a toast, a direct continuation, a
// result code).
//
//   AdsManager::ShowVideoReward([] { Grant(); }, nullptr, "RW_DailyVideoReward");
//   AdsManager::ShowInterstitial([] { Replay(); }, "EndGame_Replay");
#include <functional>
#include <string>

namespace engine {
class Application;
}

enum class ShowAdsResult { OfferWallNotAvailable = 0, AdsNotAvailable = 1, Success = 3 };

/// Placements: the `where` of every request.
namespace AdPlacement {
inline constexpr const char* GamePlay_NewFruit = "GamePlay_NewFruit";
inline constexpr const char* EndGame_Replay = "EndGame_Replay";
inline constexpr const char* QuitConfirm_Confirm = "QuitConfirm_Confirm";
inline constexpr const char* QuitConfirm_Cancel = "QuitConfirm_Cancel";
inline constexpr const char* RestartConfirm_Confirm = "RestartConfirm_Confirm";
inline constexpr const char* RestartConfirm_Cancel = "RestartConfirm_Cancel";
inline constexpr const char* AdBreak = "AdBreak";
inline constexpr const char* RW_Revive = "RW_Revive";
inline constexpr const char* RW_EndGame_BonusReward = "RW_EndGame_BonusReward";
inline constexpr const char* RW_GetBooster_Shake = "RW_GetBooster_Shake";
inline constexpr const char* RW_GetBooster_Hammer = "RW_GetBooster_Hammer";
inline constexpr const char* RW_GetBooster_Pick = "RW_GetBooster_Pick";
inline constexpr const char* RW_Daily_DoubleReward = "RW_Daily_DoubleReward";
inline constexpr const char* RW_Daily_Recovery = "RW_Daily_Recovery";
inline constexpr const char* RW_DailyVideoReward = "RW_DailyVideoReward";
inline constexpr const char* RW_EarnCurrency = "RW_EarnCurrency";
inline constexpr const char* RW_ChangeName = "RW_ChangeName";
/// Ad-priced shop packages: "shop_" + the package key.
inline std::string Shop(const std::string& packageKey) { return "shop_" + packageKey; }
}  // namespace AdPlacement

class AdsManager {
public:
    /// Shows an interstitial when one is ready; otherwise runs onInterstitialClosed at
    /// once, before returning. The caller goes on the same way either way.
    static void ShowInterstitial(std::function<void()> onInterstitialClosed, const std::string& where, int level = 1);
    /// Shows a rewarded video when one is ready (onRewardedComplete runs only when it
    /// was watched to the end); otherwise the toast "Video not ready" and
    /// AdsNotAvailable to showAdsResult (if given).
    static void ShowVideoReward(std::function<void()> onRewardedComplete, std::function<void(ShowAdsResult)> showAdsResult,
                                const std::string& where, int level = 1, bool showRewardInstead = false);
    static bool IsInterstitialAvailable();
    static bool IsVideoRewardAvailable();
    static void ShowBanner();
    static void HideBanner();
    /// Cancels the pending launch app-open ad (none exist yet: nothing to stop).
    static void StopShowAoa();
    static bool CanShowInter() { return true; }
};

/// The ads' side of the screens' events (ScreenEvents) in app; once per application,
/// from its setup. The banner follows the settled scene (never on the home screen, which
/// also hides it when it starts), a game started from home stops a pending app-open ad,
/// and a full-screen ad that is showing keeps the back key from the screens.
void FollowScreens(engine::Application& app);
