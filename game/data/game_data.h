#pragma once
// The one store of everything the player owns and has done. Loads every record from
// the preferences once, keeps it in memory, and writes each change through at once
// (set + save), then raises the change's event. Other code never touches these keys.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/singleton.h"
#include "game/data/item_type.h"
#include "game/data/reward_data.h"
#include "game/data/theme_types.h"

namespace engine {
struct Sprite;
}

struct Currency {
    int64_t gold = 0;
};

struct ResultData {
    int64_t score = 0;
    int64_t fileTime = 0;  // when it was stored, Windows file time (UTC)

    /// Negative when this result comes first (the higher score).
    int CompareTo(const ResultData& other) const { return score > other.score ? -1 : score < other.score ? 1 : 0; }
    bool operator==(const ResultData&) const = default;
};

class GameData : public Utilities::SingletonDontDestroy<GameData> {
public:
    static constexpr int32_t TopLimit = 10;
    static constexpr int32_t DailyVideoRewardAmount = 5;

    // Every key the game keeps in the preferences. The spellings are the format.
    static constexpr const char* TutorialFinishedPrefKey = "data_tutorial";
    static constexpr const char* LocalResultPrefKey = "data_result";
    static constexpr const char* CurrencyPrefKey = "data_currency";
    static constexpr const char* BoosterShakeItemPrefKey = "data_booster_shake";
    static constexpr const char* BoosterHammerItemPrefKey = "data_booster_hammer";
    static constexpr const char* BoosterPickItemPrefKey = "data_booster_pick";
    static constexpr const char* DailyLoginMarkerListPrefKey = "DailyLogin_MarkerList";
    static constexpr const char* DailyLoginLastReceivedFileTimePrefKey = "DailyLogin_LastReceiveFileTime";
    static constexpr const char* LastReceiveDailyVideoFileTimePrefKey = "data_lastReceivedDailyVideoRewardFileTime";
    static constexpr const char* DailyVideoRewardIndexToDayPrefKey = "data_dailyVideoRewardIndexToDay";
    static constexpr const char* DailyVideoRewardToDayPrefKey = "data_dailyVideoRewardToDay";
    static constexpr const char* DailyQuestsDataPrefKey = "data_daily_quest";
    static constexpr const char* ShowClaimDailyQuestTutorialPrefKey = "data_claim_daily_quest_tutorial";
    static constexpr const char* ShopBoughtLimitPackagesPrefKey = "data_shop_boughtLimitPackages";
    static constexpr const char* ShopBoughtDailyLimitPackagesPrefKey = "data_shop_boughtDailyLimitPackages";
    static constexpr const char* ShopBoughtLastDayPrefKey = "data_shop_bougthLastDay";
    static constexpr const char* ShopData_ThemeFruitPrefKey = "shopdata_theme_fruit";
    static constexpr const char* ShopData_ThemeCloudPrefKey = "shopdata_theme_cloud";
    static constexpr const char* ShopData_ThemeBackgroundPrefKey = "shopdata_theme_background";
    static constexpr const char* ThemeFruitPrefKey = "theme_fruit";
    static constexpr const char* ThemeCloudPrefKey = "theme_cloud";
    static constexpr const char* ThemeBackgroundPrefKey = "theme_background";
    // Written by the leaderboard client and the name popup; listed here so every key
    // is in one place. The settings keys live on SettingSystem.
    static constexpr const char* NameChangePrefKey = "nameChange";
    static constexpr const char* SaveChangeNamePrefKey = "saveChangeName";
    static constexpr const char* AutoOpenChangeNamePrefKey = "autoOpenChangeName";
    // The leaderboard client's final scores not yet accepted (JSON array of numbers).
    static constexpr const char* LeaderboardPendingScoresPrefKey = "leaderboardPendingScores";

    /// The registered store; one found among the scene objects is registered, loaded and
    /// kept across scene changes. Null when there is none.
    static GameData* Instance();
    /// An instance is registered (no search). Views test it before (un)subscribing.
    static bool IsNotNull() { return !IsNull(); }
    /// Touching Instance() is what loads the store; this is the call that does it.
    void EmptyFunction() {}

    // ---- results
    /// Best first, at most TopLimit.
    std::vector<ResultData> localTopResults;
    /// Stores a finished game's score and gives its 1-based place (1 = new best); an
    /// equal score goes below the ones already there. A place past TopLimit is returned
    /// but not kept.
    int32_t SaveNewResult(int64_t score);

    // ---- item icons: an item without an icon has no entry
    std::map<ItemType, std::shared_ptr<engine::Sprite>> itemSpriteDic;

    // ---- tutorial
    bool TutorialFinish() const { return _tutorialFinished; }
    /// Only false -> true does anything (and writes the key once).
    void SetTutorialFinish(bool finished);

    // ---- currency
    const ::Currency& Currency() const { return currency; }
    engine::Event<const ::Currency&> OnCurrencyChange;
    /// Adds value (>= 0) to the gold; saturates rather than wrapping.
    void EarnCurrency(int64_t value);
    /// Takes value (>= 0) from the gold. Refuses (false, nothing changes) when the gold
    /// is short: callers check first and toast "Not enough gold!".
    bool UseCurrency(int64_t value);

    // ---- boosters: setting the same count does nothing; a negative count is refused
    int32_t BoosterShakeCount() const { return _boosterShakeCount; }
    int32_t BoosterHammerCount() const { return _boosterHammerCount; }
    int32_t BoosterPickCount() const { return _boosterPickCount; }
    void SetBoosterShakeCount(int32_t count);
    void SetBoosterHammerCount(int32_t count);
    void SetBoosterPickCount(int32_t count);
    engine::Event<int32_t> OnBoosterShakeCountChange;
    engine::Event<int32_t> OnBoosterHammerCountChange;
    engine::Event<int32_t> OnBoosterPickCountChange;

    /// Grants every entry in order, each through its own setter (own event, own save).
    /// Unknown types and negative amounts grant nothing.
    void EarnReward(const std::vector<RewardData>& rewardDataList);

    // ---- selected themes
    ::ThemeFruit ThemeFruit() const { return _themeFruit; }
    ::ThemeCloud ThemeCloud() const { return _themeCloud; }
    ::ThemeBackground ThemeBackground() const { return _themeBackground; }
    void SetThemeFruit(::ThemeFruit theme);
    void SetThemeCloud(::ThemeCloud theme);
    void SetThemeBackground(::ThemeBackground theme);
    engine::Event<::ThemeFruit> OnFruitThemeChange;
    engine::Event<::ThemeCloud> OnCloudThemeChange;
    engine::Event<::ThemeBackground> OnBackgroundThemeChange;

protected:
    void Awake() override;

private:
    void Init();
    void LoadItemIcons();
    void LoadTutorial();
    void LoadResults();
    void LoadCurrency();
    void LoadBoosters();
    void LoadThemes();
    void SaveCurrency();
    void SaveResults();
    void SetBoosterCount(int32_t& field, int32_t count, const char* key, engine::Event<int32_t>& changed);
    template <class Theme>
    void SetTheme(Theme& field, Theme theme, const char* key, engine::Event<Theme>& changed);

    bool _initialized = false;
    bool _tutorialFinished = false;
    ::Currency currency;
    ::ThemeFruit _themeFruit = ::ThemeFruit::Default;
    ::ThemeCloud _themeCloud = ::ThemeCloud::Default;
    ::ThemeBackground _themeBackground = ::ThemeBackground::Default;
    int32_t _boosterShakeCount = 0;
    int32_t _boosterHammerCount = 0;
    int32_t _boosterPickCount = 0;
};
