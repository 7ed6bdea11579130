/*
 * Checks the player data store from the outside: a test seeds preference rows, builds a store over
 * them, then compares its getters, its raised events and the rows committed on disk. The rows are
 * read while the component is being added, so seeding has to come first, and a reload means
 * destroying the old store, one driver step and a new store. Stored forms are spelled out as
 * literal keys and values, which pins the save format as well as the behaviour. The last test
 * loads the settings store from the same preferences too. The log lines captured by the base
 * fixture tell whether a load refused a record.
 */
#include "game/data/game_data.h"

#include <algorithm>
#include <functional>

#include "data_fixture.h"
#include "engine/platform/clock.h"
#include "game/core/setting_system.h"

using namespace engine;
using nlohmann::json;

namespace {

// Builds and rebuilds the store, and strips from the disk what a plain load writes, so that a
// comparison shows just the changes a test caused.
struct GameDataFixture : DataFixture {
    GameData* Make() {
        // The game object holds the component, so a test keeps a plain pointer and gets rid of the
        // store through its object, as Remake does.
        GameObject* go = GameObject::Create("GameData");
        return go->AddComponent<GameData>();
    }
    /// A new store object over the same preferences (the old one is destroyed first).
    GameData* Remake(GameData* old) {
        // Destruction takes effect during the driver's step, not in this call. Without the step
        // the old store would still be registered when Make runs, and the new one would destroy
        // itself as a duplicate.
        GameObject::Destroy(&old->gameObject());
        driver.Step();
        EXPECT_FALSE(GameData::IsNotNull());
        return Make();
    }
    /// The disk less what a first start of the day writes by itself (the video row and
    /// the quests dealt for today).
    json DiskWithoutDayDeal() const {
        // Disk() parses a fresh dump, so erasing here touches a copy and not the preferences.
        // Erasing a key that is not there does nothing, so the same filter serves an empty store
        // and a full one.
        json disk = Disk();
        for (const char* key : {GameData::DailyVideoRewardToDayPrefKey, GameData::DailyVideoRewardIndexToDayPrefKey,
                                GameData::LastReceiveDailyVideoFileTimePrefKey,
                                GameData::LastReceiveDailyVideoUtcOffsetPrefKey, GameData::DailyQuestsDataPrefKey})
            disk.erase(key);
        return WithoutShopRewrites(disk);
    }
    /// Less what every load writes by design: the shop's counters (always rewritten)
    /// and the one-pack lists a first start writes.
    static json WithoutShopRewrites(json disk) {
        // The parameter is taken by value, so callers can pass their seeded values and keep them
        // whole. Tests run the expected side through this filter as well, because the counters
        // differ from the seed after a load.
        for (const char* key : {GameData::ShopBoughtLimitPackagesPrefKey, GameData::ShopBoughtDailyLimitPackagesPrefKey,
                                GameData::ShopBoughtLastDayPrefKey})
            disk.erase(key);
        for (ShopContentType type : {ShopContentType::Fruit, ShopContentType::Cloud, ShopContentType::Background}) {
            // The list a first start writes: one entry, the kind's Default pack, with the selected
            // status 30. A row that holds anything else stays in the result, so an unexpected
            // write to a pack list still fails the comparison.
            const json first = json::array({{{"id", ShopDataPackId::DefaultId(type)}, {"status", 30}}});
            const char* key = GameData::ShopDataPrefKey(type);
            // The order of the tests matters: some cases store a number or cut-off text under
            // these keys, and get<std::string> or parse would throw on them. Comparing parsed
            // values also makes spacing and member order irrelevant.
            if (disk.contains(key) && disk[key].is_string() && json::accept(disk[key].get<std::string>()) &&
                json::parse(disk[key].get<std::string>()) == first)
                disk.erase(key);
        }
        return disk;
    }
    /// Exactly one pack of each kind is selected, it is the kind's theme, and the
    /// Default pack is owned.
    static void ExpectOneSelectionPerKind(const GameData& d) {
        // Looks at the selection from both sides, the pack list and the theme getter, since the
        // two are stored under separate keys and could drift apart after a damaged record.
        for (ShopContentType type : {ShopContentType::Fruit, ShopContentType::Cloud, ShopContentType::Background}) {
            int selecting = 0;
            std::string selected;
            // Counting goes on past the first match so that a second selected pack is noticed.
            // With none selected, the id stays empty and the count check reports it.
            for (const ShopPackData& p : d.GetShopPackDataList(type))
                if (p.status == 30) {
                    ++selecting;
                    selected = p.id;
                }
            EXPECT_EQ(selecting, 1) << GameData::ShopDataPrefKey(type);
            EXPECT_NE(d.GetShopContentStatus(type, ShopDataPackId::DefaultId(type)), ShopContentStatus::Available);
            // The three themes are different enum types, so each is reduced to its number and
            // compared with the number ToInt gives for the selected pack's id.
            const int32_t theme = type == ShopContentType::Fruit   ? static_cast<int32_t>(d.ThemeFruit())
                                  : type == ShopContentType::Cloud ? static_cast<int32_t>(d.ThemeCloud())
                                                                   : static_cast<int32_t>(d.ThemeBackground());
            EXPECT_EQ(ShopDataPackId::ToInt(type, selected), theme) << GameData::ShopDataPrefKey(type);
        }
    }
    // Reduces the results to their scores in list order, so rank order can be compared with a
    // plain list of numbers.
    static std::vector<int64_t> Scores(const GameData& d) {
        std::vector<int64_t> s;
        for (const ResultData& r : d.localTopResults) s.push_back(r.score);
        return s;
    }
};

}  // namespace

TEST_F(GameDataFixture, EmptyStoreLoadsDefaultsAndWritesNothing) {
    GameData* data = Make();
    ASSERT_EQ(GameData::Instance(), data);
    EXPECT_TRUE(GameData::IsNotNull());
    EXPECT_EQ(data->Currency().gold, 0);
    EXPECT_EQ(data->BoosterShakeCount(), 0);
    EXPECT_EQ(data->BoosterHammerCount(), 0);
    EXPECT_EQ(data->BoosterPickCount(), 0);
    EXPECT_TRUE(data->localTopResults.empty());
    EXPECT_FALSE(data->TutorialFinish());
    EXPECT_EQ(data->ThemeFruit(), ThemeFruit::Default);
    EXPECT_EQ(data->ThemeCloud(), ThemeCloud::Default);
    EXPECT_EQ(data->ThemeBackground(), ThemeBackground::Default);
    EXPECT_TRUE(data->itemSpriteDic.empty()) << "no sprite loader in these tests";
    // What a first start writes by itself has been filtered out, so an empty object means that
    // loading stored none of the defaults it handed out.
    EXPECT_EQ(DiskWithoutDayDeal(), json::object());
    // The message operand is evaluated only when the check fails, that is when there is an entry,
    // so front() is not called on an empty vector.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(GameDataFixture, ASecondStoreDestroysItselfAndTheFirstStaysRegistered) {
    GameData* first = Make();
    GameData* second = Make();
    // The reference can be asked whether its object still exists, which the raw pointer cannot
    // once the step has destroyed the duplicate.
    ObjectRef<GameData> secondRef(second);
    driver.Step();
    EXPECT_FALSE(secondRef) << "the duplicate is gone";
    EXPECT_EQ(GameData::Instance(), first);
}

TEST_F(GameDataFixture, EveryChangeIsOnDiskAtOnceAndLoadsBack) {
    // Pins the moment to midnight UTC on 1 January 2024, seen from a zone nine hours ahead. Had
    // the local time been stored, the file time below would be off by 324000000000 ticks of 100
    // ns.
    ScopedTestClock clock(UtcInstant(2024, 1, 1), std::chrono::hours(9));
    GameData* data = Make();
    data->EarnCurrency(150);
    EXPECT_TRUE(data->UseCurrency(50));
    data->SetBoosterShakeCount(2);
    data->SetBoosterHammerCount(3);
    data->SetBoosterPickCount(4);
    data->SetTutorialFinish(true);
    data->SetThemeFruit(ThemeFruit::Halloween);
    data->SetThemeBackground(ThemeBackground::Halloween);
    EXPECT_EQ(data->SaveNewResult(77), 1);

    // No save is left pending: the disk already holds every change, in the stored forms.
    EXPECT_FALSE(Prefs::Store().HasPendingChanges());
    // Two storage forms meet here: currency and results are JSON text inside a string row, so they
    // are parsed a second time, while boosters, the tutorial flag and themes are integer rows.
    const json disk = Disk();
    // 150 earned less 50 spent leaves 100.
    EXPECT_EQ(json::parse(disk.at("data_currency").get<std::string>()), (json{{"gold", 100}}));
    EXPECT_EQ(disk.at("data_booster_shake"), 2);
    EXPECT_EQ(disk.at("data_booster_hammer"), 3);
    EXPECT_EQ(disk.at("data_booster_pick"), 4);
    EXPECT_EQ(disk.at("data_tutorial"), 1);
    EXPECT_EQ(disk.at("theme_fruit"), 2);
    EXPECT_EQ(disk.at("theme_background"), 2);
    EXPECT_EQ(json::parse(disk.at("data_result").get<std::string>()),
              (json::array({{{"score", 77}, {"fileTime", 133485408000000000}}})))
        << "the result's moment is the UTC file time, whatever the zone";

    // Reopening throws away the preferences held in memory, so the values read back below can come
    // only from what was committed. It must happen before Remake, whose new store loads at once.
    CrashAndReopen();
    data = Remake(data);
    EXPECT_EQ(data->Currency().gold, 100);
    EXPECT_EQ(data->BoosterShakeCount(), 2);
    EXPECT_EQ(data->BoosterHammerCount(), 3);
    EXPECT_EQ(data->BoosterPickCount(), 4);
    EXPECT_TRUE(data->TutorialFinish());
    EXPECT_EQ(data->ThemeFruit(), ThemeFruit::Halloween);
    // The cloud theme was not set above, so it shows that saving the other two themes leaves it at
    // its default.
    EXPECT_EQ(data->ThemeCloud(), ThemeCloud::Default);
    EXPECT_EQ(data->ThemeBackground(), ThemeBackground::Halloween);
    ASSERT_EQ(data->localTopResults.size(), 1u);
    EXPECT_EQ(data->localTopResults[0], (ResultData{77, 133485408000000000}));
}

TEST_F(GameDataFixture, EarnRewardGrantsEachItemThroughItsOwnEventAndKey) {
    struct Case {
        ItemType type;
        const char* key;
        std::function<int64_t(const GameData&)> read;
    };
    // Ties each item type to its storage key and its getter, so one loop can check the amount in
    // memory, the event and the disk for the four of them.
    const Case cases[] = {
        {ItemType::Gold, GameData::CurrencyPrefKey, [](const GameData& d) { return d.Currency().gold; }},
        {ItemType::BoosterShake, GameData::BoosterShakeItemPrefKey, [](const GameData& d) { return d.BoosterShakeCount(); }},
        {ItemType::BoosterHammer, GameData::BoosterHammerItemPrefKey,
         [](const GameData& d) { return d.BoosterHammerCount(); }},
        {ItemType::BoosterPick, GameData::BoosterPickItemPrefKey, [](const GameData& d) { return d.BoosterPickCount(); }},
    };
    GameData* data = Make();
    // Collects the values passed to the handlers, by item type. An event of the wrong kind shows
    // up as an additional key, which is why the number of keys is checked as well as the values.
    std::map<ItemType, std::vector<int64_t>> raised;
    data->OnCurrencyChange.Add([&](const Currency& c) { raised[ItemType::Gold].push_back(c.gold); });
    data->OnBoosterShakeCountChange.Add([&](int32_t n) { raised[ItemType::BoosterShake].push_back(n); });
    data->OnBoosterHammerCountChange.Add([&](int32_t n) { raised[ItemType::BoosterHammer].push_back(n); });
    data->OnBoosterPickCountChange.Add([&](int32_t n) { raised[ItemType::BoosterPick].push_back(n); });

    for (const Case& c : cases) {
        SCOPED_TRACE(ItemTypeName(c.type));
        raised.clear();
        // Two entries of the same type show that entries are applied one by one: from 0 the first
        // gives 5 and the second 12, with an event for each. A summed grant would raise a single
        // 12.
        data->EarnReward({{c.type, 5}, {c.type, 7}});
        EXPECT_EQ(c.read(*data), 12);
        // Has to come before raised[c.type], because operator[] on a map adds an empty entry for
        // an absent key and would change the count.
        ASSERT_EQ(raised.size(), 1u) << "only this item's event";
        EXPECT_EQ(raised[c.type], (std::vector<int64_t>{5, 12})) << "one event per entry, with the new value";
        const json stored = Disk().at(c.key);
        // Gold sits inside a JSON text with a "gold" member, while a booster count is the integer
        // row itself; the type of the row decides how it is unpacked.
        EXPECT_EQ(stored.is_string() ? json::parse(stored.get<std::string>()).at("gold") : stored, 12);
    }

    // The mixed list of the store's own rules: each grant raises and writes its own.
    raised.clear();
    // The loop left 12 of each item, so the expected values are 12 + 100 = 112 gold and 12 + 1 =
    // 13 picks.
    data->EarnReward({{ItemType::Gold, 100}, {ItemType::BoosterPick, 1}});
    EXPECT_EQ(raised[ItemType::Gold], (std::vector<int64_t>{112}));
    EXPECT_EQ(raised[ItemType::BoosterPick], (std::vector<int64_t>{13}));
    EXPECT_EQ(raised.size(), 2u);

    // Bad entries grant nothing and disturb nothing.
    raised.clear();
    // One entry of each refused sort: an item type that does not exist, a negative amount and a
    // zero amount. Zero counts as no change, so it raises no event either.
    data->EarnReward({{static_cast<ItemType>(9), 50}, {ItemType::Gold, -30}, {ItemType::BoosterPick, 0}});
    EXPECT_TRUE(raised.empty());
    EXPECT_EQ(data->Currency().gold, 112);
}

TEST_F(GameDataFixture, ResultsKeepTheTenBestWithEqualScoresBelow) {
    ScopedTestClock clock(UtcInstant(2024, 5, 1));
    GameData* data = Make();
    struct Step {
        int64_t score;
        int32_t rank;
        std::vector<int64_t> after;
    };
    // Each step builds on the list left by the one before, so the rows cannot be reordered. The
    // rank is counted from 1, and an equal score ranks below those already there.
    const Step steps[] = {
        {50, 1, {50}},                 // empty list: the first result is the best
        {50, 2, {50, 50}},             // an equal score goes below
        {80, 1, {80, 50, 50}},         // a new best
        {60, 2, {80, 60, 50, 50}},     // into the middle
        {10, 5, {80, 60, 50, 50, 10}}, // last
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.score);
        // Moving the clock before each save gives every step its own time stamp. The fourth step
        // is therefore saved at 00:04, which is how the 60 is recognised further down.
        clock.clock.Advance(std::chrono::minutes(1));
        EXPECT_EQ(data->SaveNewResult(s.score), s.rank);
        EXPECT_EQ(Scores(*data), s.after);
    }
    EXPECT_EQ(data->localTopResults[1].fileTime, ToFileTime(UtcInstant(2024, 5, 1, 0, 4))) << "the 60 of step 4";

    // Five more results bring the list from five to exactly ten, the most it keeps, so the next
    // save is the first that has to push one out.
    for (int64_t s : {90, 91, 92, 93, 94}) data->SaveNewResult(s);
    ASSERT_EQ(Scores(*data), (std::vector<int64_t>{94, 93, 92, 91, 90, 80, 60, 50, 50, 10}));
    // Seven scores, 94 down to 60, are higher than 55, hence rank 8. The list would then hold
    // eleven entries, and the lowest is dropped.
    EXPECT_EQ(data->SaveNewResult(55), 8) << "the tenth (10) falls off";
    EXPECT_EQ(Scores(*data), (std::vector<int64_t>{94, 93, 92, 91, 90, 80, 60, 55, 50, 50}));

    const json before = Disk();
    // The tenth entry is itself a 50, and equal scores go below, so this one would be eleventh.
    // Rank 11 means not kept, and a far lower score such as 1 gets the same answer.
    EXPECT_EQ(data->SaveNewResult(50), 11) << "equal to the last kept: ranks below it";
    EXPECT_EQ(data->SaveNewResult(1), 11);
    EXPECT_EQ(Disk(), before) << "a result past the tenth changes nothing on disk";
    EXPECT_EQ(data->localTopResults.size(), 10u);
}

TEST_F(GameDataFixture, StoredResultsAreSortedAndTrimmedOnLoad) {
    json list = json::array();
    // Twelve valid results in no order, two more than are kept, so 2 and 1 fall away. Each file
    // time is ten times its score, which shows below that sorting moves whole records: 70 still
    // carries 700.
    for (int64_t s : {5, 70, 30, 70, 1, 2, 3, 4, 6, 7, 8, 9}) list.push_back({{"score", s}, {"fileTime", s * 10}});
    list.push_back("junk entry");  // skipped, the rest still loads
    Seed({{"data_result", list.dump()}});
    GameData* data = Make();
    EXPECT_EQ(Scores(*data), (std::vector<int64_t>{70, 70, 30, 9, 8, 7, 6, 5, 4, 3}));
    EXPECT_EQ(data->localTopResults[0].fileTime, 700);
    // The text null is valid JSON but no list, a different path from text that cannot be parsed.
    // It has to give an empty list, not the results of the earlier load.
    Seed({{"data_result", "null"}});
    data = Remake(data);
    EXPECT_TRUE(data->localTopResults.empty());
}

TEST_F(GameDataFixture, ABrokenRecordFallsBackToItsDefaultAndLeavesTheOthersAlone) {
    // The sound records that each case spoils in one place. Theme rows and pack lists agree on
    // purpose: theme 2 is Halloween, status 30 marks the worn pack and 20 one that is owned but
    // not worn.
    const json good = {
        {"data_result", R"([{"score":40,"fileTime":1}])"},
        {"data_currency", R"({"gold":250})"},
        {"data_booster_hammer", 6},
        {"theme_cloud", 2},
        {"shopdata_theme_cloud", R"([{"id":"s_th_cloud_default","status":20},{"id":"s_th_cloud_halloween","status":30}])"},
        {"theme_fruit", 2},
        {"shopdata_theme_fruit", R"([{"id":"s_th_fruit_default","status":20},{"id":"s_th_fruit_halloween","status":30}])"},
        {"data_shop_boughtLimitPackages", R"({"ultimate_pack":1})"},
        {"data_tutorial", 1},
    };
    auto wears = [](const GameData& d, ThemeFruit fruit) { return d.ThemeFruit() == fruit; };
    // Owned covers both the worn and the unworn state, so anything but Available counts.
    auto owns = [](const GameData& d, const char* id) {
        return d.GetShopContentStatus(ShopContentType::Fruit, id) != ShopContentStatus::Available;
    };
    struct Case {
        const char* key;
        json bad;
        std::function<bool(const GameData&)> isDefault;
    };
    // Each row gives the key to spoil, the bad value and what the load must make of it. Theme and
    // pack list repair each other, so a fallback is not always Default. In the last fruit list,
    // the unknown pack and the Halloween entry with status 31 are dropped; just the Default pack
    // is left, and it is worn although theme_fruit still says 2.
    const Case cases[] = {
        {"data_result", "[{\"score\":4", [](const GameData& d) { return d.localTopResults.empty(); }},
        {"data_result", R"({"score":40})", [](const GameData& d) { return d.localTopResults.empty(); }},
        {"data_currency", "gold=250", [](const GameData& d) { return d.Currency().gold == 0; }},
        {"data_currency", R"({"gold":"lots"})", [](const GameData& d) { return d.Currency().gold == 0; }},
        {"data_currency", R"({"gold":-40})", [](const GameData& d) { return d.Currency().gold == 0; }},
        // An unknown theme follows its kind's pack list, which knows the selection.
        {"theme_cloud", 7, [](const GameData& d) { return d.ThemeCloud() == ThemeCloud::Halloween; }},
        {"theme_fruit", 9, [&](const GameData& d) { return wears(d, ThemeFruit::Halloween); }},
        {"data_shop_boughtLimitPackages", R"({"ultimate_pack":)", [](const GameData& d) { return d.IsPackageAvailable("ultimate_pack"); }},
        {"data_shop_boughtLimitPackages", R"({"ultimate_pack":"once"})", [](const GameData& d) { return d.IsPackageAvailable("ultimate_pack"); }},
        {"data_shop_boughtLimitPackages", "[1]", [](const GameData& d) { return d.IsPackageAvailable("ultimate_pack"); }},
        {"data_shop_boughtDailyLimitPackages", "{\"gold_pack_2\":-1}", [](const GameData& d) { return d.ShopBoughtData().dailyLimitTimeDictionary.empty(); }},
        {"data_shop_bougthLastDay", "\"yesterday\"", [](const GameData& d) { return d.ShopBoughtData().dailyLimitTimeDictionary.empty(); }},
        // Half-written: the Default list in memory (the theme's pack owned and worn).
        {"shopdata_theme_fruit", R"([{"id":"s_th_fruit_halloween","sta)", [&](const GameData& d) { return owns(d, ShopDataPackId::ThemeFruit::Default) && wears(d, ThemeFruit::Halloween); }},
        {"shopdata_theme_fruit", R"({"id":"s_th_fruit_default"})", [&](const GameData& d) { return owns(d, ShopDataPackId::ThemeFruit::Default) && wears(d, ThemeFruit::Halloween); }},
        // A list that lost its Default pack gets it back.
        {"shopdata_theme_fruit", R"([{"id":"s_th_fruit_halloween","status":30}])", [&](const GameData& d) { return owns(d, ShopDataPackId::ThemeFruit::Default) && wears(d, ThemeFruit::Halloween); }},
        // Two selections: the first stands and the theme follows it.
        {"shopdata_theme_fruit", R"([{"id":"s_th_fruit_default","status":30},{"id":"s_th_fruit_halloween","status":30}])", [&](const GameData& d) { return wears(d, ThemeFruit::Default) && owns(d, ShopDataPackId::ThemeFruit::Halloween); }},
        // No selection: the stored theme's pack is worn.
        {"shopdata_theme_fruit", R"([{"id":"s_th_fruit_default","status":20},{"id":"s_th_fruit_halloween","status":20}])", [&](const GameData& d) { return wears(d, ThemeFruit::Halloween); }},
        // Unknown packs and statuses are dropped, the rest is kept.
        {"shopdata_theme_fruit", R"([{"id":"s_th_fruit_gold","status":30},{"id":"s_th_fruit_default","status":20},{"id":"s_th_fruit_halloween","status":31}])", [&](const GameData& d) { return wears(d, ThemeFruit::Default) && !owns(d, ShopDataPackId::ThemeFruit::Halloween); }},
        {"data_booster_hammer", -3, [](const GameData& d) { return d.BoosterHammerCount() == 0; }},
    };
    GameData* data = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.bad.dump());
        // Seed overwrites only the keys it is given. Without the wipe, a bad row under a key that
        // the good set lacks, such as the daily counters, would stay on into the following cases.
        Prefs::DeleteAll();
        json seeded = good;
        seeded[c.key] = c.bad;
        Seed(seeded);
        // Drops the lines of the case before, so the count below belongs to this load alone.
        errors.clear();
        // The first case has no earlier store to destroy; later ones must replace theirs, or the
        // new store would remove itself as a duplicate.
        data = data ? Remake(data) : Make();
        EXPECT_TRUE(c.isDefault(*data));
        // Stops the test on a wrong count, because the next checks index errors[0].
        ASSERT_EQ(errors.size(), 1u) << "one line for the one bad record";
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for the prefix.
        EXPECT_EQ(errors[0].rfind("DATA:", 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find(c.key), std::string::npos) << errors[0];
        EXPECT_EQ(DiskWithoutDayDeal(), WithoutShopRewrites(seeded)) << "loading writes nothing, the bad record included";
        ExpectOneSelectionPerKind(*data);
        // Everything else loaded as stored.
        const std::string key = c.key;
        if (key != "data_result") {
            EXPECT_EQ(data->localTopResults.size(), 1u);
        }
        if (key != "data_currency") {
            EXPECT_EQ(data->Currency().gold, 250);
        }
        if (key != "data_booster_hammer") {
            EXPECT_EQ(data->BoosterHammerCount(), 6);
        }
        // Needs no exception for its own key: when theme_cloud is the bad record, the cloud pack
        // list still selects Halloween and the theme follows it.
        EXPECT_EQ(data->ThemeCloud(), ThemeCloud::Halloween);
        if (key != "data_shop_boughtLimitPackages") {
            EXPECT_FALSE(data->IsPackageAvailable("ultimate_pack"));
        }
        EXPECT_TRUE(data->TutorialFinish());
    }
    // The next change replaces the bad record with a good one.
    data->EarnCurrency(0);
    EXPECT_EQ(json::parse(Disk().at("data_currency").get<std::string>()), (json{{"gold", 250}}));
}

TEST_F(GameDataFixture, SettersIgnoreNoChangesAndRefuseBadValues) {
    GameData* data = Make();
    // One counter is shared by the three events, since the expected number is zero for each of
    // them.
    int events = 0;
    data->OnBoosterShakeCountChange.Add([&](int32_t) { ++events; });
    data->OnCurrencyChange.Add([&](const Currency&) { ++events; });
    data->OnFruitThemeChange.Add([&](ThemeFruit) { ++events; });
    // Two different reasons to do nothing: 0 is already the value, and -1 is refused. The theme
    // calls below repeat the pair with the current theme and with a number that is no theme.
    data->SetBoosterShakeCount(0);
    data->SetBoosterShakeCount(-1);
    data->SetThemeFruit(ThemeFruit::Default);
    data->SetThemeFruit(static_cast<ThemeFruit>(5));
    EXPECT_FALSE(data->UseCurrency(1)) << "no gold to spend";
    data->EarnCurrency(-5);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(DiskWithoutDayDeal(), json::object()) << "nothing was written";
    EXPECT_EQ(data->Currency().gold, 0);

    // The tutorial flag is written once: a second set must not write it back.
    data->SetTutorialFinish(false);
    // The flag is already false on an empty store, so setting false is no change and must not
    // create a row.
    EXPECT_FALSE(Prefs::HasKey(GameData::TutorialFinishedPrefKey));
    data->SetTutorialFinish(true);
    EXPECT_EQ(Disk().at("data_tutorial"), 1);
    // Removes the row behind the store's back while the store still remembers the flag as set. If
    // either call below wrote again, the row would reappear on disk. Setting false is ignored too:
    // once finished, the tutorial stays finished.
    Prefs::DeleteKey(GameData::TutorialFinishedPrefKey);
    Prefs::Save();
    data->SetTutorialFinish(true);
    data->SetTutorialFinish(false);
    EXPECT_TRUE(data->TutorialFinish());
    EXPECT_FALSE(Disk().contains("data_tutorial"));

    // The balance is 0 at this point, so the first call reaches the limit exactly and the second
    // would overflow a signed 64-bit number, which is undefined in C++.
    data->EarnCurrency(INT64_MAX);
    data->EarnCurrency(10);
    EXPECT_EQ(data->Currency().gold, INT64_MAX) << "gold saturates instead of wrapping";
    // The same limit for a 32-bit booster count, this time reached through EarnReward instead of
    // the setter.
    data->SetBoosterPickCount(INT32_MAX);
    data->EarnReward({{ItemType::BoosterPick, 5}});
    EXPECT_EQ(data->BoosterPickCount(), INT32_MAX);
}

TEST(RewardData, TextAndJsonForms) {
    // The argument is placed between the sprite tag and the amount, and may be empty. An item type
    // that is not known gets no tag, just the separator and the amount.
    EXPECT_EQ((RewardData{ItemType::Gold, 100}).ToText("x"), "<sprite index=1>x100");
    EXPECT_EQ((RewardData{ItemType::BoosterShake, 2}).ToText(" "), "<sprite index=2> 2");
    EXPECT_EQ((RewardData{ItemType::BoosterHammer, 3}).ToText(""), "<sprite index=3>3");
    EXPECT_EQ((RewardData{ItemType::BoosterPick, 4}).ToText("x"), "<sprite index=4>x4");
    EXPECT_EQ((RewardData{static_cast<ItemType>(7), 4}).ToText("x"), "x4");
    const RewardData r{ItemType::BoosterPick, 3};
    // The stored item type and the sprite index are separate numbers: a pick is stored as 3 but
    // drawn with sprite 4.
    EXPECT_EQ(r.ToJson(), (json{{"itemType", 3}, {"amount", 3}}));
    RewardData back;
    ASSERT_TRUE(RewardData::FromJson(r.ToJson(), back));
    EXPECT_EQ(back, r);
    // The amount is absent, so the read has to fail. The next line checks that the item type found
    // before that was not already copied into the record.
    EXPECT_FALSE(RewardData::FromJson(json{{"itemType", 1}}, back));
    EXPECT_EQ(back, r) << "a failed read leaves the record as it was";
}

// Every key the player data and the settings read, holding what the game never writes:
// the wrong SQL type, or a value out of range. Each falls back to its default with
// exactly one log line naming the key, on every load, and leaves the others as stored.
TEST_F(GameDataFixture, EveryStoredKeyFallsBackFromAnOddRecordWithOneLineEveryTime) {
    // The base each case alters in a single key. Music is the one switch stored as off, so a load
    // that lost the stored value and fell back to on would be seen in the cases of other keys.
    const json good = {
        {"data_tutorial", 1},       {"data_result", R"([{"score":40,"fileTime":1}])"},
        {"data_currency", R"({"gold":250})"},
        {"data_booster_shake", 3},  {"data_booster_hammer", 6},
        {"data_booster_pick", 2},   {"theme_fruit", 2},
        {"theme_cloud", 2},         {"theme_background", 2},
        {"sys_s_sound", 1},         {"sys_s_music", 0},
        {"sys_s_vibration", 1},
        {"shopdata_theme_fruit", R"([{"id":"s_th_fruit_default","status":20},{"id":"s_th_fruit_halloween","status":30}])"},
        {"shopdata_theme_cloud", R"([{"id":"s_th_cloud_default","status":20},{"id":"s_th_cloud_halloween","status":30}])"},
        {"shopdata_theme_background", R"([{"id":"s_th_bg_default","status":20},{"id":"s_th_bg_halloween","status":30}])"},
        {"data_shop_boughtLimitPackages", R"({"ultimate_pack":1})"},
        {"data_shop_boughtDailyLimitPackages", "{}"},
        {"data_shop_bougthLastDay", "\"2026-12-24T08:00:00.0000000+00:00\""},
    };
    using Check = std::function<bool(const GameData&, const SettingSystem&)>;
    struct Case {
        const char* key;
        json odd;
        Check fellBack;
    };
    const Check noResults = [](const GameData& d, const SettingSystem&) { return d.localTopResults.empty(); };
    const Check noGold = [](const GameData& d, const SettingSystem&) { return d.Currency().gold == 0; };
    const Check notFinished = [](const GameData& d, const SettingSystem&) { return !d.TutorialFinish(); };
    // Seed stores a JSON string as text and a JSON integer as a number, so "1" against 1 is the
    // wrong row type, not the wrong value. Damage inside a list drops only the bad entries: with
    // scores -1 and 40, the 40 survives. Two bad entries in one list still give a single log line.
    std::vector<Case> cases = {
        {"data_tutorial", -1, notFinished},
        {"data_tutorial", 2, notFinished},
        {"data_tutorial", "1", notFinished},
        {"data_result", 40, noResults},
        {"data_result", R"([{"score":-1,"fileTime":1},{"score":40,"fileTime":1}])",
         [](const GameData& d, const SettingSystem&) { return d.localTopResults.size() == 1 && d.localTopResults[0].score == 40; }},
        {"data_result", R"([{"score":"40"},7])", noResults},
        {"data_currency", 250, noGold},
        {"data_currency", R"({"gold":"250"})", noGold},
        {"data_currency", R"([250])", noGold},
        {"data_currency", R"({"gold":-40})", noGold},
    };
    for (const char* key : {"data_booster_shake", "data_booster_hammer", "data_booster_pick"}) {
        // Held as std::string so that the comparisons in the lambda compare text and not pointers,
        // and captured by value because the check runs long after this loop iteration has ended.
        const std::string k = key;
        const Check zero = [k](const GameData& d, const SettingSystem&) {
            return (k == "data_booster_shake"    ? d.BoosterShakeCount()
                    : k == "data_booster_hammer" ? d.BoosterHammerCount()
                                                 : d.BoosterPickCount()) == 0;
        };
        cases.push_back({key, "5", zero});
        cases.push_back({key, -1, zero});
    }
    for (const char* key : {"theme_fruit", "theme_cloud", "theme_background"}) {
        const std::string k = key;
        // An odd theme follows its kind's pack list, which holds the selection (Halloween).
        const Check followsList = [k](const GameData& d, const SettingSystem&) {
            const int theme = k == "theme_fruit"   ? static_cast<int>(d.ThemeFruit())
                              : k == "theme_cloud" ? static_cast<int>(d.ThemeCloud())
                                                   : static_cast<int>(d.ThemeBackground());
            return theme == 2;
        };
        cases.push_back({key, "2", followsList});
        cases.push_back({key, 0, followsList});
    }
    // The pack lists: the Default pack stays owned and one pack stays worn.
    for (ShopContentType type : {ShopContentType::Fruit, ShopContentType::Cloud, ShopContentType::Background}) {
        // The list itself is unreadable here, so the selection has to be rebuilt from the theme
        // row, which holds 2: Halloween is worn and Default remains owned.
        const Check wearsStoredTheme = [type](const GameData& d, const SettingSystem&) {
            return d.GetShopContentStatus(type, ShopDataPackId::DefaultId(type)) != ShopContentStatus::Available &&
                   d.GetShopContentStatus(type, ShopDataPackId::HalloweenId(type)) == ShopContentStatus::Selecting;
        };
        cases.push_back({GameData::ShopDataPrefKey(type), 30, wearsStoredTheme});
        cases.push_back({GameData::ShopDataPrefKey(type), R"([{"id":"s_th_)", wearsStoredTheme});
    }
    // The good record counts one purchase of this pack, which makes it unavailable. Being
    // available again shows that the odd count was discarded.
    const Check ultimateAvailable = [](const GameData& d, const SettingSystem&) { return d.IsPackageAvailable("ultimate_pack"); };
    cases.push_back({"data_shop_boughtLimitPackages", 1, ultimateAvailable});
    cases.push_back({"data_shop_boughtLimitPackages", R"({"ultimate_pack":-1})", ultimateAvailable});
    const Check noDailyCounts = [](const GameData& d, const SettingSystem&) { return d.ShopBoughtData().dailyLimitTimeDictionary.empty(); };
    cases.push_back({"data_shop_boughtDailyLimitPackages", 3, noDailyCounts});
    cases.push_back({"data_shop_bougthLastDay", 5, noDailyCounts});
    cases.push_back({"data_shop_bougthLastDay", "\"24/12/2026\"", noDailyCounts});
    for (const char* key : {"sys_s_sound", "sys_s_music", "sys_s_vibration"}) {
        const std::string k = key;
        // Captures the key by value, and the two checks below copy this lambda in turn, so they
        // stay valid after the loop has moved on.
        auto on = [k](const SettingSystem& s) {
            return k == "sys_s_sound" ? s.IsSoundOn() : k == "sys_s_music" ? s.IsMusicOn() : s.IsVibrationOn();
        };
        // The two odd forms end differently: a negative number reads as off, while a text row is
        // not read as a number at all and gives the default, on, even though its text is "0".
        cases.push_back({key, -3, [on](const GameData&, const SettingSystem& s) { return !on(s); }});
        cases.push_back({key, "0", [on](const GameData&, const SettingSystem& s) { return on(s); }});
    }
    // Every key of the table above is read by one of the two stores.
    for (const auto& [key, value] : good.items())
        EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const Case& c) { return c.key == key; })) << key;

    GameData* data = nullptr;
    // Replaces both stores so that each reads the preferences afresh. The settings object returned
    // is valid until the next load or DestroyInstance, so each run has to fetch it again.
    auto load = [&] {
        data = data ? Remake(data) : Make();
        SettingSystem::DestroyInstance();
        return SettingSystem::Instance();
    };
    Prefs::DeleteAll();
    Seed(good);
    errors.clear();
    load();
    // Comparing whole vectors instead of calling empty() makes a failure print the unexpected
    // lines.
    EXPECT_EQ(errors, std::vector<std::string>{}) << "good records load without a word";

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.odd.dump());
        Prefs::DeleteAll();
        json seeded = good;
        seeded[c.key] = c.odd;
        Seed(seeded);
        // The second run loads again without seeding. It shows that the odd record is still there
        // and is reported again, not silently replaced by the first load.
        for (int run = 0; run < 2; ++run) {
            errors.clear();
            SettingSystem* settings = load();
            EXPECT_TRUE(c.fellBack(*data, *settings));
            // The shop's counters are written back at every load, so the odd one is
            // replaced by the first load and the second reads a good record.
            const bool rewritten = WithoutShopRewrites(json{{c.key, 0}}).empty();
            // The flag comes from passing a one-key object through the disk filter: it is left
            // empty just for the three shop counters. A pack list key is kept, because the value 0
            // is not the first-start text.
            if (rewritten && run == 1) {
                EXPECT_EQ(errors, std::vector<std::string>{}) << "mended by the first load";
                continue;
            }
            ASSERT_EQ(errors.size(), 1u) << "one line for the odd record, every load";
            EXPECT_NE(errors[0].find(c.key), std::string::npos) << errors[0];
            // Also holds for the odd shop counters in the first run, since the filter takes their
            // rows out of both sides.
            EXPECT_EQ(DiskWithoutDayDeal(), WithoutShopRewrites(seeded)) << "loading writes nothing, the odd record included";
            // The others load as stored.
            const std::string key = c.key;
            if (key != "data_currency") {
                EXPECT_EQ(data->Currency().gold, 250);
            }
            if (key != "data_booster_hammer") {
                EXPECT_EQ(data->BoosterHammerCount(), 6);
            }
            if (key != "sys_s_music") {
                EXPECT_FALSE(settings->IsMusicOn());
            }
        }
    }
    // The settings instance is global and would otherwise outlive this test, carrying values from
    // its preferences folder into the next one.
    SettingSystem::DestroyInstance();
}
