// The shop's catalogue, its purchase counters across days and restarts, and the skin
// packs with their themes.
#include <chrono>

#include "engine/platform/clock.h"
#include "game/data/game_data.h"
#include "tests/game/data/data_fixture.h"

using namespace engine;
using nlohmann::json;
using namespace std::chrono;

namespace {

// The data member holds the GameData of the current run. Call Make before touching it. Relaunch
// swaps in a new object, so a pointer, reference or listener taken from the old one must not be
// relied on afterwards.
struct ShopRecordsFixture : DataFixture {
    GameData* data = nullptr;
    GameData* Make() {
        data = GameObject::Create("GameData")->AddComponent<GameData>();
        return data;
    }
    /// A relaunch: the store object goes and a new one loads what is on disk.
    GameData* Relaunch() {
        // The old object is destroyed first and a frame runs before the store is reopened, so the
        // old GameData is not left standing beside the one that Make creates.
        GameObject::Destroy(&data->gameObject());
        driver.Step();
        CrashAndReopen();
        return Make();
    }
    // These values are stored as JSON text inside a string, hence the second parse. A key that was
    // never written makes at() throw, which fails the test. The theme keys hold plain numbers, so
    // the tests read those through Disk() directly.
    json Stored(const char* key) { return json::parse(Disk().at(key).get<std::string>()); }
    static ShopContentData Pack(const char* id, int64_t price) { return {id, nullptr, "", price}; }
};

}  // namespace

// Comparing the whole list checks the order as well as the ids; the contents of each package are
// checked one by one below.
TEST_F(ShopRecordsFixture, TheCatalogueHoldsTheTenPackagesInOrder) {
    const std::vector<std::string> ids{"gold_pack_1_ads", "gold_pack_2", "gold_pack_3", "gold_pack_4", "gold_pack_5",
                                       "gold_pack_6", "ultimate_pack", "booster_shaker", "booster_hammer", "booster_picker"};
    EXPECT_EQ(ShopConfig::PackageOrder(), ids);
    // A limit of -1 means the package may be taken without end, and the gold packs carry a price
    // of 0 here. A row has room for one reward only, so ultimate_pack with its three is checked on
    // its own further down.
    struct Row { const char* id; ItemType type; int32_t amount; float price; int32_t limit; };
    const Row rows[] = {{"gold_pack_1_ads", ItemType::Gold, 200, 0, -1}, {"gold_pack_2", ItemType::Gold, 1200, 0, -1},
                        {"gold_pack_3", ItemType::Gold, 2500, 0, -1},   {"gold_pack_4", ItemType::Gold, 7200, 0, -1},
                        {"gold_pack_5", ItemType::Gold, 15000, 0, -1},  {"gold_pack_6", ItemType::Gold, 35000, 0, -1},
                        {"booster_shaker", ItemType::BoosterShake, 1, 800, -1},
                        {"booster_hammer", ItemType::BoosterHammer, 1, 500, -1},
                        {"booster_picker", ItemType::BoosterPick, 1, 250, -1}};
    for (const Row& r : rows) {
        const ShopPackageData* p = ShopConfig::Find(r.id);
        // The two ASSERTs stop the test before a null package or an empty reward list is read by
        // the lines after them.
        ASSERT_NE(p, nullptr) << r.id;
        EXPECT_EQ(p->packageKey, r.id);
        ASSERT_EQ(p->reward.size(), 1u);
        EXPECT_EQ(p->reward[0], (RewardData{r.type, r.amount})) << r.id;
        EXPECT_EQ(p->price, r.price);
        // The origin price equals the price, so none of these rows is marked down.
        EXPECT_EQ(p->originPrice, r.price);
        EXPECT_EQ(p->limitTime, r.limit);
        EXPECT_EQ(p->dailyLimitTime, -1);
    }
    const ShopPackageData* u = ShopConfig::Find("ultimate_pack");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->packageName, "Ultimate Package");
    EXPECT_EQ(u->reward, (std::vector<RewardData>{{ItemType::BoosterShake, 10}, {ItemType::BoosterHammer, 10}, {ItemType::BoosterPick, 10}}));
    EXPECT_EQ(u->limitTime, 1);
    EXPECT_EQ(ShopConfig::Find("gold_pack_7"), nullptr);
}

TEST_F(ShopRecordsFixture, AFirstStartWritesEmptyCountsNowAndTheDefaultPacks) {
    // The clock is set before Make because the first start stamps the current time. 08:30 UTC with
    // an offset of one hour must be stored as 09:30 with +01:00, that is as local time together
    // with its zone.
    ScopedTestClock clock(UtcInstant(2026, 3, 5, 8, 30), hours(1));
    Make();
    EXPECT_EQ(Stored(GameData::ShopBoughtLimitPackagesPrefKey), json::object());
    EXPECT_EQ(Stored(GameData::ShopBoughtDailyLimitPackagesPrefKey), json::object());
    EXPECT_EQ(Stored(GameData::ShopBoughtLastDayPrefKey), "2026-03-05T09:30:00.0000000+01:00");
    // Status 30 is the pack being worn (Selecting) and 20 is one that is owned but not worn
    // (Bought). Each kind of skin starts with just its default pack, already worn.
    EXPECT_EQ(Stored("shopdata_theme_fruit"), json::parse(R"([{"id":"s_th_fruit_default","status":30}])"));
    EXPECT_EQ(Stored("shopdata_theme_cloud"), json::parse(R"([{"id":"s_th_cloud_default","status":30}])"));
    EXPECT_EQ(Stored("shopdata_theme_background"), json::parse(R"([{"id":"s_th_bg_default","status":30}])"));
    // The first start writes no theme number. With the key absent the theme reads as Default,
    // which agrees with the default pack at status 30.
    EXPECT_FALSE(Disk().contains("theme_fruit"));
    EXPECT_EQ(data->ThemeFruit(), ThemeFruit::Default);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(ShopRecordsFixture, TheUltimatePackIsTakenOnceAlsoAfterARelaunch) {
    Make();
    EXPECT_EQ(data->ShopBoughtData().GetPackageLeft("ultimate_pack"), 1);
    data->BuyPackageSuccess("ultimate_pack");
    // The stored number is how many were taken, not how many are left: one taken out of a limit of
    // one leaves 1 - 1 = 0.
    EXPECT_EQ(Stored(GameData::ShopBoughtLimitPackagesPrefKey), (json{{"ultimate_pack", 1}}));
    EXPECT_FALSE(data->IsPackageAvailable("ultimate_pack"));
    Relaunch();
    EXPECT_FALSE(data->IsPackageAvailable("ultimate_pack"));
    EXPECT_EQ(data->ShopBoughtData().GetPackageLeft("ultimate_pack"), 0);
}

TEST_F(ShopRecordsFixture, UnlimitedPackagesAreNeverCountedAndUnknownOnesChangeNothing) {
    Make();
    // A package without a limit skips the counters, so five purchases leave the stored object
    // empty. GetPackageLeft then answers -1, which means endless, so a caller must not read every
    // value below 1 as sold out.
    for (int i = 0; i < 5; ++i) data->BuyPackageSuccess("booster_shaker");
    EXPECT_EQ(Stored(GameData::ShopBoughtLimitPackagesPrefKey), json::object());
    EXPECT_EQ(data->ShopBoughtData().GetPackageLeft("booster_shaker"), -1);
    EXPECT_TRUE(data->IsPackageAvailable("booster_shaker"));
    // Cleared so that the count below covers only the messages caused by the unknown id.
    errors.clear();
    data->BuyPackageSuccess("gold_pack_9");
    EXPECT_FALSE(data->IsPackageAvailable("gold_pack_9"));
    // An unknown id gives 0 left, not -1, so it cannot be mistaken for an unlimited package.
    EXPECT_EQ(data->ShopBoughtData().GetPackageLeft("gold_pack_9"), 0);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("gold_pack_9 not valid! Cannot be used at ShopBoughtData.BuySuccess(string)"), std::string::npos);
    EXPECT_NE(errors[1].find("Cannot be saved in GameData.BuyPackageSuccess(string)"), std::string::npos);
    EXPECT_EQ(Stored(GameData::ShopBoughtLimitPackagesPrefKey), json::object());
}

TEST_F(ShopRecordsFixture, ADailyLimitComesBackAfterLocalMidnightAndNotBefore) {
    // The rows of the real catalogue checked above have no daily limit, so the test uses a
    // catalogue of one package that may be taken twice a day.
    ShopPackageData daily;
    daily.packageId = daily.packageKey = "daily_gold";
    daily.reward = {{ItemType::Gold, 10}};
    daily.dailyLimitTime = 2;
    ScopedShopCatalogue catalogue({daily});
    // 22:00 local (UTC+9) on the 5th.
    ScopedTestClock clock(UtcInstant(2026, 3, 5, 13, 0), hours(9));
    Make();
    data->BuyPackageSuccess("daily_gold");
    data->BuyPackageSuccess("daily_gold");
    EXPECT_FALSE(data->IsPackageAvailable("daily_gold"));
    EXPECT_EQ(data->ShopBoughtData().GetPackageLeft("daily_gold"), 0);
    EXPECT_EQ(Stored(GameData::ShopBoughtDailyLimitPackagesPrefKey), (json{{"daily_gold", 2}}));

    clock.clock.Advance(minutes(119));  // 23:59, still the 5th
    Relaunch();
    EXPECT_FALSE(data->IsPackageAvailable("daily_gold")) << "not before midnight";

    clock.clock.Advance(minutes(2));  // 00:01 on the 6th: two hours after, not a day
    // 00:01 on the 6th in UTC+9 is still 15:01 on the 5th in UTC. A comparison of UTC dates, or a
    // wait for 24 full hours, would fail to give the package back here.
    Relaunch();
    EXPECT_TRUE(data->IsPackageAvailable("daily_gold")) << "back after local midnight";
    EXPECT_EQ(data->ShopBoughtData().GetPackageLeft("daily_gold"), 2);
    EXPECT_EQ(Stored(GameData::ShopBoughtDailyLimitPackagesPrefKey), json::object());
    // The reset also moves the stored day forward to the moment of the check; otherwise each later
    // launch would clear the counts again.
    EXPECT_EQ(Stored(GameData::ShopBoughtLastDayPrefKey), "2026-03-06T00:01:00.0000000+09:00");

    // A clock set back a day clears nothing.
    data->BuyPackageSuccess("daily_gold");
    // This goes from 00:01 on the 6th to 00:01 on the 5th, before the stored day. Only a later
    // local date clears the counts, so the one purchase stays counted.
    clock.clock.Advance(-hours(24));
    Relaunch();
    EXPECT_EQ(data->ShopBoughtData().TakenToday("daily_gold"), 1);
}

TEST_F(ShopRecordsFixture, TheFirstTakingAfterADayHasPassedClearsWithTheOldDay) {
    ShopPackageData daily;
    daily.packageId = daily.packageKey = "daily_gold";
    daily.dailyLimitTime = 1;
    ScopedShopCatalogue catalogue({daily});
    ScopedTestClock clock(UtcInstant(2026, 3, 5, 12, 0));
    Make();
    data->BuyPackageSuccess("daily_gold");
    // 12:00 plus 13 hours is 01:00 on the 6th, but no relaunch follows, so the count of the 5th is
    // still in force at the next line.
    clock.clock.Advance(hours(13));  // the next day, the app still running
    EXPECT_FALSE(data->IsPackageAvailable("daily_gold")) << "resets come at a check, not by a timer";
    // This purchase is cleared together with the old day's count. Had it been kept, one of one
    // would be used and the package could not be available on the next line.
    data->BuyPackageSuccess("daily_gold");
    EXPECT_TRUE(data->IsPackageAvailable("daily_gold"));
}

TEST_F(ShopRecordsFixture, TheLastDayReadsBackInEveryZoneAndOddFormsAreRefused) {
    ShopLastDay d;
    ASSERT_TRUE(ShopLastDay::FromIso("2026-12-24T08:05:44.1234567-03:30", d));
    // Local time minus the offset gives UTC: 08:05:44 + 3:30 = 11:35:44. The fraction is accepted
    // but dropped, which is why ToIso writes seven zeros.
    EXPECT_EQ(d.utc, UtcInstant(2026, 12, 24, 11, 35, 44));
    // The sign covers the minutes too: -03:30 is -12600 seconds, not -10800 + 1800.
    EXPECT_EQ(d.utcOffset, seconds(-3 * 3600 - 1800));
    EXPECT_EQ(d.ToIso(), "2026-12-24T08:05:44.0000000-03:30");
    ASSERT_TRUE(ShopLastDay::FromIso("2026-12-24T08:05:44Z", d));
    EXPECT_EQ(d.utcOffset, seconds(0));
    // Refused are a missing time or zone, a day or hour that does not exist, text after the zone,
    // and a dot with no digits behind it.
    for (const char* bad : {"", "2026-12-24", "2026-12-24T08:05:44", "2026-02-30T08:05:44Z", "2026-12-24T25:05:44Z",
                            "2026-12-24T08:05:44+01:00x", "2026-12-24T08:05:44.+01:00", "yesterday"})
        EXPECT_FALSE(ShopLastDay::FromIso(bad, d)) << bad;
}

TEST_F(ShopRecordsFixture, ASkinPackIsBoughtOnceForItsPriceAndSelectedWhenUsed) {
    Make();
    data->EarnCurrency(1500);
    int fruitEvents = 0;
    ThemeFruit last{};
    // The listener hangs on this GameData object and so does not live past the Relaunch below.
    data->OnFruitThemeChange.Add([&](ThemeFruit t) { ++fruitEvents, last = t; });
    EXPECT_TRUE(data->BuyNewSkinPack(ShopContentType::Fruit, Pack(ShopDataPackId::ThemeFruit::Halloween, 1500)));
    EXPECT_EQ(data->Currency().gold, 0) << "exactly the price leaves 0";
    EXPECT_EQ(data->GetShopContentStatus(ShopContentType::Fruit, ShopDataPackId::ThemeFruit::Halloween), ShopContentStatus::Bought);
    EXPECT_EQ(Stored("shopdata_theme_fruit"),
              json::parse(R"([{"id":"s_th_fruit_default","status":30},{"id":"s_th_fruit_halloween","status":20}])"));
    EXPECT_EQ(json::parse(Disk().at("data_currency").get<std::string>()), (json{{"gold", 0}})) << "in the same commit";
    EXPECT_EQ(fruitEvents, 0) << "a purchase leaves the selection";

    // With 5000 gold the price is no obstacle, so the refusal can only come from the pack being
    // owned already.
    data->EarnCurrency(5000);
    EXPECT_FALSE(data->BuyNewSkinPack(ShopContentType::Fruit, Pack(ShopDataPackId::ThemeFruit::Halloween, 1500))) << "owned";
    EXPECT_EQ(data->Currency().gold, 5000);

    // Selecting changes two records at once, the old pack from 30 to 20 and the new one from 20 to
    // 30, so that one pack of the kind is worn at a time.
    data->SelectNewTheme(ShopContentType::Fruit, ShopDataPackId::ThemeFruit::Halloween);
    EXPECT_EQ(Stored("shopdata_theme_fruit"),
              json::parse(R"([{"id":"s_th_fruit_default","status":20},{"id":"s_th_fruit_halloween","status":30}])"));
    // The worn theme is kept a second time, as a number under its own key. The list and this key
    // have to agree.
    EXPECT_EQ(Disk().at("theme_fruit"), 2);
    EXPECT_EQ(fruitEvents, 1);
    EXPECT_EQ(last, ThemeFruit::Halloween);
    data->SelectNewTheme(ShopContentType::Fruit, ShopDataPackId::ThemeFruit::Halloween);
    EXPECT_EQ(fruitEvents, 1) << "the same theme raises nothing";

    data->SelectNewTheme(ShopContentType::Fruit, ShopDataPackId::ThemeFruit::Default);
    EXPECT_EQ(data->ThemeFruit(), ThemeFruit::Default);
    EXPECT_EQ(data->GetShopPackDataList(ShopContentType::Fruit).size(), 2u) << "records are never removed";
    Relaunch();
    EXPECT_EQ(data->ThemeFruit(), ThemeFruit::Default);
    EXPECT_EQ(data->GetShopContentStatus(ShopContentType::Fruit, ShopDataPackId::ThemeFruit::Halloween), ShopContentStatus::Bought);
}

TEST_F(ShopRecordsFixture, OneGoldShortBuysNothingAndAnUnownedPackCannotBeWorn) {
    Make();
    data->EarnCurrency(1499);
    EXPECT_FALSE(data->BuyNewSkinPack(ShopContentType::Cloud, Pack(ShopDataPackId::ThemeCloud::Halloween, 1500)));
    EXPECT_EQ(data->Currency().gold, 1499);
    // Available is the answer for a pack with no record; the stored list still names only the
    // default.
    EXPECT_EQ(data->GetShopContentStatus(ShopContentType::Cloud, ShopDataPackId::ThemeCloud::Halloween), ShopContentStatus::Available);
    EXPECT_EQ(Stored("shopdata_theme_cloud"), json::parse(R"([{"id":"s_th_cloud_default","status":30}])"));
    // SelectNewTheme gives no result to check here, so the refusal is seen in the unchanged theme
    // and in the default still being worn.
    data->SelectNewTheme(ShopContentType::Cloud, ShopDataPackId::ThemeCloud::Halloween);
    EXPECT_EQ(data->ThemeCloud(), ThemeCloud::Default);
    EXPECT_EQ(data->GetShopContentStatus(ShopContentType::Cloud, ShopDataPackId::ThemeCloud::Default), ShopContentStatus::Selecting);
}

TEST_F(ShopRecordsFixture, ACutBetweenThePackListAndTheThemeIsMendedOnLoad) {
    // The list says Halloween is worn, the theme key never made it.
    Seed({{"shopdata_theme_background", R"([{"id":"s_th_bg_default","status":20},{"id":"s_th_bg_halloween","status":30}])"}});
    Make();
    // When the two keys disagree the pack list wins: the record with status 30 sets the theme. The
    // mismatch is also reported once, naming the list's key.
    EXPECT_EQ(data->ThemeBackground(), ThemeBackground::Halloween);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("shopdata_theme_background"), std::string::npos) << errors[0];
}
