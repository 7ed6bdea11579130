#pragma once
// The shop's fixed catalogue and the counts of what the player has taken.
//
//   const ShopPackageData* p = ShopConfig::Find("ultimate_pack");
//   GameData::Instance()->BuyPackageSuccess("ultimate_pack");   // records a taking
//   GameData::Instance()->IsPackageAvailable("ultimate_pack");   // false: taken once
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/core/reward_data.h"

struct ShopPackageData {
    std::string packageId;
    /// Its name towards other services: a video-taken package's placement is "shop_" + key.
    std::string packageKey;
    std::string packageName;
    std::vector<RewardData> reward;
    float originPrice = 0;
    /// Gold, a whole number, for gold-priced packages; 0 for the others.
    float price = 0;
    int32_t limitTime = -1;       // takings in total; -1 = no limit
    int32_t dailyLimitTime = -1;  // takings per local day; -1 = no limit

    bool HasLimitAmount() const { return limitTime >= 0; }
    bool HasLimitDailyAmount() const { return dailyLimitTime >= 0; }
    bool HasLimit() const { return HasLimitAmount() || HasLimitDailyAmount(); }
};

class ShopConfig {
public:
    /// Every package by id, filled on first use and never changed.
    static const std::map<std::string, ShopPackageData>& PackagesData();
    /// The ids in the catalogue's own order.
    static const std::vector<std::string>& PackageOrder();
    /// Null for an unknown id.
    static const ShopPackageData* Find(const std::string& packageId);
};

/// Tests only: puts another catalogue in place for its lifetime (the shipped one has no
/// daily-limited package, yet the rule has to hold when one is added).
class ScopedShopCatalogue {
public:
    explicit ScopedShopCatalogue(std::vector<ShopPackageData> packages);
    ~ScopedShopCatalogue();
    ScopedShopCatalogue(const ScopedShopCatalogue&) = delete;
    ScopedShopCatalogue& operator=(const ScopedShopCatalogue&) = delete;
};

/// When the daily counts were last cleared: an instant and the UTC offset in force then
/// (the stored form is ISO 8601 local time with its offset).
struct ShopLastDay {
    std::chrono::system_clock::time_point utc;
    std::chrono::seconds utcOffset{0};

    /// "2026-12-24T08:05:44.0000000+01:00"
    std::string ToIso() const;
    /// Reads that form ("Z" or an offset, optional fraction); false on anything else.
    static bool FromIso(const std::string& text, ShopLastDay& out);
};

class ShopBoughtData {
public:
    std::map<std::string, int32_t> limitTimeDictionary;       // takings in total (limited packages only)
    std::map<std::string, int32_t> dailyLimitTimeDictionary;  // takings since the last daily reset
    ShopLastDay lastDay;

    /// Counts one taking; an unknown id is logged and changes nothing.
    void BuySuccess(const std::string& packageId);
    bool IsAvailable(const std::string& packageId) const;
    /// Takings left: -1 = no limit, 0 for an unknown package.
    int32_t GetPackageLeft(const std::string& packageId) const;
    int32_t TotalTaken(const std::string& packageId) const;
    int32_t TakenToday(const std::string& packageId) const;
};
