#pragma once
// The one store of everything the player owns and has done. Loads every record from
// the preferences once, keeps it in memory, and writes each change through at once
// (set + save), then raises the change's event. Other code never touches these keys.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/singleton.h"
#include "game/data/daily_quest_data.h"
#include "game/core/item_type.h"
#include "game/core/reward_data.h"
#include "game/core/theme_types.h"
#include "game/data/shop_config.h"
#include "game/data/skin_types.h"

namespace engine {
struct Sprite;
}

/// A login day or a video slot; never stored, always derived.
enum class DailyRewardStatus : int32_t { Locking = 0, Unlocked = 1, Received = 2 };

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

    // ---- shop purchase counters (game_data_shop.cpp)
    ::ShopBoughtData& ShopBoughtData() { return _shopBoughtData; }
    const ::ShopBoughtData& ShopBoughtData() const { return _shopBoughtData; }
    void LoadShopBoughtData();
    /// Writes the three shop keys and saves.
    void SaveShopBoughtData();
    void SaveShopBoughtLimitPackages();
    void SaveShopBoughtDailyLimitPackages();
    /// The daily counts are due to clear: a later local day than the last reset.
    bool NeedResetDailyBoughtData() const;
    void ReloadDailyShopBoughtData();
    /// Records a taking (the card grants the contents).
    void BuyPackageSuccess(const std::string& packageId);
    bool IsPackageAvailable(const std::string& packageId) const { return _shopBoughtData.IsAvailable(packageId); }
    engine::Event<const std::string&> OnBuyPackageSuccess;
    engine::Event<> OnReloadedShopBoughtData;

    // ---- skin packs (game_data_shop.cpp): records are never removed; exactly one pack
    // of each kind is Selecting, and it agrees with the kind's theme.
    std::vector<ShopPackData> fruitPacks, cloudPacks, backgroundPacks;
    void LoadSkinShopData();
    ShopContentStatus GetShopContentStatus(ShopContentType type, const std::string& packId) const;
    /// The kind's list; an empty one for an unknown kind.
    const std::vector<ShopPackData>& GetShopPackDataList(ShopContentType type) const;
    const ShopPackData* GetShopPackData(ShopContentType type, const std::string& packId) const;
    /// Buys a pack for its price in gold: false (with the toast "Not enough gold!") when
    /// the gold is short, false when it is owned already or the kind is unknown.
    bool BuyNewSkinPack(ShopContentType type, const ShopContentData& data);
    /// Selects an owned pack of the kind and sets the kind's theme to it.
    void SelectNewTheme(ShopContentType type, const std::string& packId);
    /// Owns a pack of the kind without paying (tools, screenshots); false when unknown.
    bool GrantSkinPack(ShopContentType type, const std::string& packId);
    static const char* ShopDataPrefKey(ShopContentType type);

    // ---- daily features (daily_login.cpp, daily_video_reward.cpp, daily_quest.cpp)
    // Beside the listed keys each day feature keeps the UTC offset in force when it last
    // moved, so a time-zone change is judged in the wall time of that moment.
    static constexpr const char* DailyLoginLastReceiveUtcOffsetPrefKey = "DailyLogin_LastReceiveUtcOffset";
    static constexpr const char* LastReceiveDailyVideoUtcOffsetPrefKey = "data_lastReceivedDailyVideoRewardUtcOffset";

    // login reward: the week's claimed day indexes (0 = Monday) and the derived statuses
    static int DayOfWeekToDailyRewardIndex(int dayOfWeek);
    static int ToDayRewardIndex();
    /// Rebuilds dailyRewardStatus from the stored week and the clock; a new week clears
    /// the claims. While the wall clock stands before the last claim (clock or zone set
    /// back) every open day reads Received.
    void ReloadDailyLoginData();
    /// Records a claim of an open (Unlocked) day and grants `grant` in the same save; any
    /// other day records and grants nothing.
    void ClaimDailyReward(int32_t rewardIndex, const std::vector<RewardData>& grant = {});
    bool AnyDailyRewardAvailable() const;
    int64_t DailyLoginLastReceivedFileTime() const { return _dailyLoginLastReceivedFileTime; }
    /// Stores only a later time.
    void SetDailyLoginLastReceivedFileTime(int64_t fileTime);
    const std::vector<int32_t>& DailyLoginMarkerList() const { return _dailyLoginMarkerList; }
    void SaveDailyLoginMarkerList();
    std::vector<DailyRewardStatus> dailyRewardStatus;
    engine::Event<> OnReloadedDailyData;

    // video rewards: the day's row of DailyVideoRewardAmount rewards, claimed in order
    std::vector<RewardData> dailyVideoRewardToDay;
    int32_t dailyVideoRewardIndexToDay = 0;  // next slot to claim; DailyVideoRewardAmount = all claimed
    int64_t lastReceiveDailyVideoFileTime = 0;
    void LoadDailyVideoReward();
    /// On a later local day: a new row, index 0; true when that happened.
    bool RefreshDailyVideoReward();
    void ReloadNewDailyVideoRewardData();
    /// Claims the open slot: the index moves on and the slot's reward is granted in the
    /// same save. Any other slot is refused.
    void ClaimDailyVideoRewardSuccess(int32_t index);
    void SaveNewDailyVideoRewardIndex(int32_t newIndex);
    void SaveNewLastReceiveDailyVideoFileTime();
    DailyRewardStatus GetDailyVideoRewardStatus(int32_t index) const;
    engine::Event<> OnReloadDailyVideoRewardData;
    engine::Event<> OnClaimDailyVideoReward;

    // quests: the day's record under "data_daily_quest"
    /// Deals one first when none is loaded.
    ::DailyQuestsData& DailyQuestsData();
    void SetDailyQuestsData(::DailyQuestsData data) { _dailyQuestsData = std::move(data); _hasDailyQuestsData = true; }
    const std::vector<DailyQuestReward>& DailyQuestRewards() const;
    bool ShowClaimDailyQuestTutorial() const { return _showClaimClaimDailyQuestTutorial; }
    void SetShowClaimDailyQuestTutorial(bool show);
    /// A new deal is due: no record, an unreadable day, or a later local day.
    bool CheckResetDailyQuest();
    void ResetDailyQuestsData();
    /// Adds progress to the first open quest with that id.
    void DoQuest(DailyQuestId id, int32_t time);
    void ClaimDailyQuest(int32_t id);
    /// Grants a claimable box and marks it claimed; any other box is refused.
    void ClaimDailyQuestRewardBox(int32_t index);
    void RefreshQuestRewardStatus();
    /// Writes the record (no flush).
    void SaveDailyQuestData();
    engine::Event<const DailyQuest&> OnCompleteQuest;
    engine::Event<int32_t> OnClaimQuest;
    engine::Event<int32_t> OnClaimQuestReward;
    engine::Event<> OnReloadDailyQuest;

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
    /// Makes the kind's list hold exactly one Selecting pack that agrees with theme.
    /// theme 0: its key was unreadable (and logged).
    void ReconcileSelection(ShopContentType type, int32_t& theme, const char* themeKey);
    std::vector<ShopPackData>* MutablePackList(ShopContentType type);
    /// Selects the theme's pack in the kind's list (owning it if need be) and writes the
    /// list, unsaved.
    void WearPackOf(ShopContentType type, int32_t theme);
    void WritePackList(ShopContentType type);
    void LoadDailyFeatures();
    void LoadDailyLogin();
    void LoadDailyQuests();
    bool WriteDailyLoginLastReceivedFileTime(int64_t fileTime);
    void WriteDailyVideoState();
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
    // daily features
    std::vector<int32_t> _dailyLoginMarkerList;
    int64_t _dailyLoginLastReceivedFileTime = 0;
    int32_t _dailyLoginLastReceiveUtcOffset = 0;
    bool _hasDailyLoginUtcOffset = false;
    int32_t _lastReceiveDailyVideoUtcOffset = 0;
    bool _hasDailyVideoUtcOffset = false;
    ::DailyQuestsData _dailyQuestsData;
    bool _hasDailyQuestsData = false;
    bool _showClaimClaimDailyQuestTutorial = true;
    ::ShopBoughtData _shopBoughtData;
    // Where each kind's pack list came from at load, by ShopContentType value.
    enum class PackListSource { Read, Absent, Unreadable };
    PackListSource _packListSource[3] = {};
    std::string _packListComplaint[3];  // what the load found wrong, logged with the selection's
};
