/*
 * Loads the player's stored records into memory and carries out the changes to tutorial state,
 * gold, results, boosters and selected themes. Instance() or Awake(), whichever comes first, runs
 * Init once, and Init calls the loaders in an order where the themes come last because they depend
 * on the skin packs. A loader that meets a damaged record logs it and falls back to a default or
 * drops the bad entries. Setters check the value first, then change the field, write the key,
 * save, and raise the event last, so listeners see a state that is already stored.
 */
#include "game/data/game_data.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "engine/core/log.h"
#include "engine/platform/clock.h"
#include "engine/platform/json.h"
#include "engine/platform/prefs.h"
#include "engine/platform/resources.h"
#include "engine/render/draw.h"
#include "game/core/stored_records.h"

using engine::Log;
using engine::Prefs;

namespace {
constexpr const char* ItemIconFolder = "Sprites/Item/";

// Meant for operands of 0 or more: any overflow gives the maximum, even a negative one. With a at
// the maximum minus 5 and b at 10, the result is the maximum. EarnCurrency keeps to this by
// refusing negative values, and the balance is kept at 0 or above.
int64_t SaturatingAdd(int64_t a, int64_t b) {
    int64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<int64_t>::max() : sum;
}
}  // namespace

GameData* GameData::Instance() {
    GameData* data = SingletonDontDestroy<GameData>::Instance();
    if (data && !data->_initialized) {
        // Found by the search before it ever woke: load it and keep it.
        data->Init();
        // With no application running there are no scenes to survive, so this step is skipped and
        // the store is still loaded.
        if (engine::Application* app = engine::Application::Current())
            app->scenes().DontDestroyOnLoad(&data->gameObject());
    }
    return data;
}

// The check uses the base's Instance(), because GameData's own would run Init itself.
void GameData::Awake() {
    // A duplicate destroys itself in the base and never gets here; the registered one loads.
    if (SingletonDontDestroy<GameData>::Instance() == this && !_initialized) Init();
}

void GameData::Init() {
    // Set before the loads, so that a call to Instance() during one of them returns this object
    // instead of starting Init again.
    _initialized = true;
    LoadItemIcons();
    LoadTutorial();
    LoadResults();
    LoadCurrency();
    LoadShopBoughtData();
    LoadDailyFeatures();
    LoadBoosters();
    LoadSkinShopData();
    LoadThemes();  // after the packs: the selection and the themes are made to agree
}

// ---- loads ------------------------------------------------------------------------

void GameData::LoadItemIcons() {
    itemSpriteDic.clear();
    if (!engine::Resources::HasLoader<engine::Sprite>()) return;  // headless runs without sprites
    for (ItemType type : AllItemTypes) {
        const std::string path = std::string(ItemIconFolder) + ItemTypeName(type);
        if (auto sprite = engine::Resources::Load<engine::Sprite>(path)) itemSpriteDic[type] = std::move(sprite);
        // A missing icon just has no entry (the loader has logged it).
    }
}

void GameData::LoadTutorial() {
    const std::optional<int32_t> flag = stored_records::ReadInt("DATA", TutorialFinishedPrefKey, "not finished");
    if (flag && *flag != 0 && *flag != 1)
        Log::Error("DATA: %s holds %d, not 0 or 1; the tutorial counts as not finished", TutorialFinishedPrefKey, *flag);
    // An empty optional is not equal to 1, so no usable value and any number other than 1 both
    // give false.
    _tutorialFinished = flag == 1;
}

void GameData::LoadResults() {
    localTopResults.clear();
    const std::string text = stored_records::ReadText("DATA", LocalResultPrefKey, "no results").value_or("");
    if (text.empty()) return;
    nlohmann::json j;
    if (!engine::ParseJson(text, j, "DATA: data_result")) return;  // stays empty; the key is left as found
    // A stored JSON null counts as an empty list and is not reported, unlike the other types that
    // are not arrays.
    if (j.is_null()) return;
    if (!j.is_array()) {
        Log::Error("DATA: data_result is not a list; starting with no results");
        return;
    }
    // One line for the record, however many of its entries are odd.
    int skipped = 0;
    for (const nlohmann::json& entry : j) {
        ResultData r;
        if (!entry.is_object() || !engine::ReadField(entry, "score", r.score) || r.score < 0) {
            ++skipped;
            continue;
        }
        // The return value is ignored on purpose: a valid score is kept even if its time cannot be
        // read.
        engine::ReadField(entry, "fileTime", r.fileTime);
        localTopResults.push_back(r);
    }
    if (skipped > 0)
        Log::Error("DATA: data_result has %d entries without a score of 0 or more; they are left out", skipped);
    // SaveNewResult finds a place by scanning for the first lower score, so the list must be in
    // descending order. The stable sort keeps equal scores in their stored order, where the
    // earlier one stands higher.
    std::stable_sort(localTopResults.begin(), localTopResults.end(),
                     [](const ResultData& a, const ResultData& b) { return a.CompareTo(b) < 0; });
    // Cut after sorting, so the ten best remain rather than the ten stored first.
    if (localTopResults.size() > static_cast<size_t>(TopLimit)) localTopResults.resize(TopLimit);
}

void GameData::LoadCurrency() {
    currency = {};
    // The fallback text is itself a valid record, so a player with no usable text passes the
    // checks below and starts at 0 gold.
    const std::string text =
        stored_records::ReadText("DATA", CurrencyPrefKey, "0 gold").value_or(R"({"gold":0})");
    nlohmann::json j;
    if (!engine::ParseJson(text, j, "DATA: data_currency")) return;
    if (!j.is_object() || !engine::ReadField(j, "gold", currency.gold)) {
        Log::Error("DATA: data_currency has no usable gold; starting at 0");
        currency.gold = 0;
    } else if (currency.gold < 0) {
        Log::Error("DATA: data_currency holds a negative balance; starting at 0");
        currency.gold = 0;
    }
}

void GameData::LoadBoosters() {
    // No events: nobody listens yet, and a load is not a change.
    auto load = [](const char* key) {
        const int32_t count = stored_records::ReadInt("DATA", key, "0").value_or(0);
        if (count < 0) {
            Log::Error("DATA: %s holds a negative count; using 0", key);
            return 0;
        }
        return count;
    };
    _boosterShakeCount = load(BoosterShakeItemPrefKey);
    _boosterHammerCount = load(BoosterHammerItemPrefKey);
    _boosterPickCount = load(BoosterPickItemPrefKey);
}

void GameData::LoadThemes() {
    // 0: the record is odd (logged once here or by the reader); its pack list decides.
    auto load = [](const char* key) {
        // A key that was never written gives theme 1 without a log. 0 is kept for damaged values,
        // so ReconcileSelection can tell the two cases apart.
        if (!Prefs::HasKey(key)) return 1;
        const std::optional<int32_t> stored = stored_records::ReadInt("DATA", key, "its pack list");
        if (!stored) return 0;
        const int32_t value = *stored;
        if (!IsKnownTheme(value)) {
            Log::Error("DATA: %s holds unknown theme %d; following its pack list", key, value);
            return 0;
        }
        return value;
    };
    int32_t background = load(ThemeBackgroundPrefKey);
    int32_t cloud = load(ThemeCloudPrefKey);
    int32_t fruit = load(ThemeFruitPrefKey);
    // Takes the number by reference and may replace it, so the casts to the enum types have to
    // wait until all three calls are done.
    ReconcileSelection(ShopContentType::Background, background, ThemeBackgroundPrefKey);
    ReconcileSelection(ShopContentType::Cloud, cloud, ThemeCloudPrefKey);
    ReconcileSelection(ShopContentType::Fruit, fruit, ThemeFruitPrefKey);
    _themeBackground = static_cast<::ThemeBackground>(background);
    _themeCloud = static_cast<::ThemeCloud>(cloud);
    _themeFruit = static_cast<::ThemeFruit>(fruit);
}

// ---- tutorial ---------------------------------------------------------------------

void GameData::SetTutorialFinish(bool finished) {
    if (!finished || _tutorialFinished) return;
    _tutorialFinished = true;
    Prefs::SetInt(TutorialFinishedPrefKey, 1);
    Prefs::Save();
}

// ---- currency ---------------------------------------------------------------------

void GameData::SaveCurrency() {
    Prefs::SetString(CurrencyPrefKey, engine::DumpJson({{"gold", currency.gold}}));
    Prefs::Save();
}

// An amount of 0 is accepted and still saves and raises the event, unlike setting a booster to the
// count it already has.
void GameData::EarnCurrency(int64_t value) {
    if (value < 0) {
        Log::Error("DATA: EarnCurrency with a negative amount %lld ignored", static_cast<long long>(value));
        return;
    }
    currency.gold = SaturatingAdd(currency.gold, value);
    SaveCurrency();
    OnCurrencyChange.Raise(currency);
}

bool GameData::UseCurrency(int64_t value) {
    if (value < 0) {
        Log::Error("DATA: UseCurrency with a negative amount %lld ignored", static_cast<long long>(value));
        return false;
    }
    // Spending the exact balance is allowed: 100 of 100 leaves 0. Past this check the subtraction
    // cannot go below zero or overflow.
    if (value > currency.gold) {
        Log::Error("DATA: UseCurrency of %lld with only %lld gold refused", static_cast<long long>(value),
                   static_cast<long long>(currency.gold));
        return false;
    }
    currency.gold -= value;
    SaveCurrency();
    OnCurrencyChange.Raise(currency);
    return true;
}

// ---- results ----------------------------------------------------------------------

void GameData::SaveResults() {
    // The field names must match those LoadResults reads; an entry without "score" would be
    // dropped at the next load.
    nlohmann::json list = nlohmann::json::array();
    for (const ResultData& r : localTopResults) list.push_back({{"score", r.score}, {"fileTime", r.fileTime}});
    Prefs::SetString(LocalResultPrefKey, engine::DumpJson(list));
    Prefs::Save();
}

// The place starts just past the end and moves up to the first lower score. With 50, 30, 30, 10
// stored, a new 30 passes the first three and takes place 4, above the 10. An empty list gives
// place 1.
int32_t GameData::SaveNewResult(int64_t score) {
    const int32_t count = static_cast<int32_t>(localTopResults.size());
    int32_t rank = count + 1;
    for (int32_t i = 0; i < count; ++i) {
        if (localTopResults[static_cast<size_t>(i)].score < score) {  // equal scores stay above
            rank = i + 1;
            break;
        }
    }
    if (rank > TopLimit) return rank;  // not kept: nothing changes, nothing is written
    // The moment is a UTC file time: a local time in UTC units would shift with the zone.
    const ResultData result{score, engine::ToFileTime(engine::Clock::UtcNow())};
    // Place 1 is index 0, and a place just past the end appends. Inserting into a full list makes
    // eleven entries, and the resize then drops the lowest.
    localTopResults.insert(localTopResults.begin() + (rank - 1), result);
    if (localTopResults.size() > static_cast<size_t>(TopLimit)) localTopResults.resize(TopLimit);
    SaveResults();
    return rank;
}

// ---- boosters ---------------------------------------------------------------------

void GameData::SetBoosterCount(int32_t& field, int32_t count, const char* key, engine::Event<int32_t>& changed) {
    if (count < 0) {
        Log::Error("DATA: %s set to negative count %d refused", key, count);
        return;
    }
    // Stopping here also means that a listener which sets the same count again does not start
    // another round of events.
    if (count == field) return;
    field = count;
    Prefs::SetInt(key, count);
    Prefs::Save();
    changed.Raise(count);
}

void GameData::SetBoosterShakeCount(int32_t count) {
    SetBoosterCount(_boosterShakeCount, count, BoosterShakeItemPrefKey, OnBoosterShakeCountChange);
}
void GameData::SetBoosterHammerCount(int32_t count) {
    SetBoosterCount(_boosterHammerCount, count, BoosterHammerItemPrefKey, OnBoosterHammerCountChange);
}
void GameData::SetBoosterPickCount(int32_t count) {
    SetBoosterCount(_boosterPickCount, count, BoosterPickItemPrefKey, OnBoosterPickCountChange);
}

// There is no shared commit for the list: 100 gold and 2 shakes make two saves and two events. An
// entry that is refused does not stop the ones after it.
void GameData::EarnReward(const std::vector<RewardData>& rewardDataList) {
    auto plus = [](int32_t count, int32_t amount) {
        int32_t sum;
        return __builtin_add_overflow(count, amount, &sum) ? std::numeric_limits<int32_t>::max() : sum;
    };
    for (const RewardData& reward : rewardDataList) {
        if (reward.amount < 0) {
            Log::Error("DATA: reward of type %d with negative amount %d skipped", static_cast<int>(reward.itemType),
                       reward.amount);
            continue;
        }
        switch (reward.itemType) {
            case ItemType::Gold: EarnCurrency(reward.amount); break;
            // The count is read afresh for each entry, so repeated types add up: from 3, amounts
            // of 2 and 1 give 5 and then 6. A sum too large for 32 bits stays at the maximum.
            case ItemType::BoosterShake: SetBoosterShakeCount(plus(_boosterShakeCount, reward.amount)); break;
            case ItemType::BoosterHammer: SetBoosterHammerCount(plus(_boosterHammerCount, reward.amount)); break;
            case ItemType::BoosterPick: SetBoosterPickCount(plus(_boosterPickCount, reward.amount)); break;
            default:
                Log::Warn("DATA: reward of unknown type %d granted nothing", static_cast<int>(reward.itemType));
                break;
        }
    }
}

// ---- themes -----------------------------------------------------------------------

template <class Theme>
void GameData::SetTheme(Theme& field, Theme theme, const char* key, engine::Event<Theme>& changed) {
    if (!IsKnownTheme(static_cast<int32_t>(theme))) {
        Log::Error("DATA: %s set to unknown theme %d refused", key, static_cast<int>(theme));
        return;
    }
    // Choosing the current theme again ends here, before the pack list or the key is touched.
    if (theme == field) return;
    field = theme;
    // The kind's pack list wears the same theme (its pack owned), in the same commit.
    ShopContentType type = std::is_same_v<Theme, ::ThemeFruit>   ? ShopContentType::Fruit
                           : std::is_same_v<Theme, ::ThemeCloud> ? ShopContentType::Cloud
                                                                 : ShopContentType::Background;
    // Must come before Save: WearPackOf only writes the list, and the single Save below commits it
    // together with the theme key.
    WearPackOf(type, static_cast<int32_t>(theme));
    Prefs::SetInt(key, static_cast<int32_t>(theme));
    Prefs::Save();
    changed.Raise(theme);
}

// The leading :: is needed because the class has methods with the same names as the theme types.
// Theme is deduced from field, value and event alike, so mixing kinds does not compile; the key is
// plain text and gets no such check.
void GameData::SetThemeFruit(::ThemeFruit theme) { SetTheme(_themeFruit, theme, ThemeFruitPrefKey, OnFruitThemeChange); }
void GameData::SetThemeCloud(::ThemeCloud theme) { SetTheme(_themeCloud, theme, ThemeCloudPrefKey, OnCloudThemeChange); }
void GameData::SetThemeBackground(::ThemeBackground theme) {
    SetTheme(_themeBackground, theme, ThemeBackgroundPrefKey, OnBackgroundThemeChange);
}
