/*
 * Holds the shop's packages and works out how many of each the player may still take. Lookups go
 * through TheCatalogue, which picks a test catalogue when one is set and the shipped one
 * otherwise; ShopBoughtData weighs its stored counts against the limits found there. ShopLastDay
 * turns the time of the last daily reset into text and back, keeping the UTC offset beside the
 * instant so that the local time can be rebuilt.
 */
#include "game/data/shop_config.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/core/log.h"
#include "engine/platform/clock.h"

using engine::Log;

namespace {

// The map sorts by id, so the listing order needs a vector of its own; an id belongs in both.
struct Catalogue {
    std::map<std::string, ShopPackageData> byId;
    std::vector<std::string> order;
};

// Null means the shipped catalogue is in force. ScopedShopCatalogue owns what this points to.
const Catalogue* g_testCatalogue = nullptr;

// The lambda runs on the first call and its result is kept for the rest of the run, so pointers
// that Find returns into it stay valid.
const Catalogue& ShippedCatalogue() {
    static const Catalogue catalogue = [] {
        Catalogue c;
        // The id doubles as the key, and the daily limit keeps its default of -1. Ids must be
        // unique: for a repeated one, emplace would keep the first package while the order listed
        // the id twice.
        auto add = [&c](const char* id, const char* name, std::vector<RewardData> reward, float price, int32_t limit) {
            ShopPackageData p;
            p.packageId = id;
            p.packageKey = id;
            p.packageName = name;
            p.reward = std::move(reward);
            p.originPrice = price;
            p.price = price;
            p.limitTime = limit;
            c.byId.emplace(id, p);
            c.order.emplace_back(id);
        };
        add("gold_pack_1_ads", "", {{ItemType::Gold, 200}}, 0, -1);
        add("gold_pack_2", "", {{ItemType::Gold, 1200}}, 0, -1);
        add("gold_pack_3", "", {{ItemType::Gold, 2500}}, 0, -1);
        add("gold_pack_4", "", {{ItemType::Gold, 7200}}, 0, -1);
        add("gold_pack_5", "", {{ItemType::Gold, 15000}}, 0, -1);
        add("gold_pack_6", "", {{ItemType::Gold, 35000}}, 0, -1);
        // With a limit of 1, the first taking raises the count to 1, and 1 < 1 makes IsAvailable
        // false from then on.
        add("ultimate_pack", "Ultimate Package",
            {{ItemType::BoosterShake, 10}, {ItemType::BoosterHammer, 10}, {ItemType::BoosterPick, 10}}, 0, 1);
        add("booster_shaker", "Shaker", {{ItemType::BoosterShake, 1}}, 800, -1);
        add("booster_hammer", "Hammer", {{ItemType::BoosterHammer, 1}}, 500, -1);
        add("booster_picker", "Picker", {{ItemType::BoosterPick, 1}}, 250, -1);
        return c;
    }();
    return catalogue;
}

const Catalogue& TheCatalogue() { return g_testCatalogue ? *g_testCatalogue : ShippedCatalogue(); }

int32_t CountIn(const std::map<std::string, int32_t>& counts, const std::string& id) {
    auto it = counts.find(id);
    return it == counts.end() ? 0 : it->second;
}

}  // namespace

const std::map<std::string, ShopPackageData>& ShopConfig::PackagesData() { return TheCatalogue().byId; }
const std::vector<std::string>& ShopConfig::PackageOrder() { return TheCatalogue().order; }
const ShopPackageData* ShopConfig::Find(const std::string& packageId) {
    const auto& all = PackagesData();
    auto it = all.find(packageId);
    return it == all.end() ? nullptr : &it->second;
}

ScopedShopCatalogue::ScopedShopCatalogue(std::vector<ShopPackageData> packages) {
    auto* c = new Catalogue;
    for (ShopPackageData& p : packages) {
        // The id is copied before the next line moves the package, its id included, into the map.
        c->order.push_back(p.packageId);
        c->byId.emplace(p.packageId, std::move(p));
    }
    delete g_testCatalogue;
    g_testCatalogue = c;
}
// Pointers and references into the test catalogue end here with it.
ScopedShopCatalogue::~ScopedShopCatalogue() {
    delete g_testCatalogue;
    g_testCatalogue = nullptr;
}

// ---- last day ---------------------------------------------------------------------

std::string ShopLastDay::ToIso() const {
    using namespace std::chrono;
    // Adding the offset makes the calendar fields below come out as local time: 07:05:44 UTC with
    // 3600 s prints as 08:05:44 and +01:00.
    const auto local = time_point_cast<seconds>(utc) + utcOffset;
    // floor rounds down even before 1970, so the time of day left over is not negative.
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> hms{local - day};
    const long off = static_cast<long>(utcOffset.count());
    // The sign is printed on its own, so hours and minutes come from the absolute value: -5400 s
    // gives -01:30.
    const long offAbs = std::labs(off);
    char buf[128];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ld.0000000%c%02ld:%02ld", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                  static_cast<long>(hms.seconds().count()), off < 0 ? '-' : '+', offAbs / 3600, (offAbs % 3600) / 60);
    return buf;
}

bool ShopLastDay::FromIso(const std::string& text, ShopLastDay& out) {
    using namespace std::chrono;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, n = 0;
    // The widths in the format are upper bounds, so it is the check for 19 characters read that
    // turns down unpadded fields such as 2026-1-2.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &n) != 6 || n != 19) return false;
    size_t i = static_cast<size_t>(n);
    if (i < text.size() && text[i] == '.') {
        ++i;
        // The fraction must have digits, but its value is dropped.
        const size_t digits = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == digits) return false;
    }
    long offset = 0;
    if (i < text.size() && text[i] == 'Z') {
        ++i;
    } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        int oh = 0, om = 0, m = 0;
        if (std::sscanf(text.c_str() + i + 1, "%2d:%2d%n", &oh, &om, &m) != 2 || m != 5 || oh > 14 || om > 59) return false;
        offset = (text[i] == '-' ? -1 : 1) * (oh * 3600L + om * 60L);
        i += 6;
    } else {
        return false;  // a time without its zone is no instant
    }
    if (i != text.size()) return false;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ok() turns down dates such as 30 February; a leap second written as 60 fails too.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return false;
    const auto local = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s};
    // out is written only once the whole text has passed, so a failed read leaves it as it was.
    // Local time minus offset gives UTC: 08:05:44+01:00 becomes 07:05:44.
    out.utc = local - seconds{offset};
    out.utcOffset = seconds{offset};
    return true;
}

// ---- counts -----------------------------------------------------------------------

void ShopBoughtData::BuySuccess(const std::string& packageId) {
    const ShopPackageData* p = ShopConfig::Find(packageId);
    if (!p) {
        Log::Error("SHOP: Package id %s not valid! Cannot be used at ShopBoughtData.BuySuccess(string)", packageId.c_str());
        return;
    }
    // Availability is not checked here; that is left to the caller. A package with both limits is
    // counted in both maps, one without limits in neither.
    if (p->HasLimitAmount()) ++limitTimeDictionary[packageId];
    if (p->HasLimitDailyAmount()) ++dailyLimitTimeDictionary[packageId];
}

int32_t ShopBoughtData::TotalTaken(const std::string& packageId) const { return CountIn(limitTimeDictionary, packageId); }
int32_t ShopBoughtData::TakenToday(const std::string& packageId) const { return CountIn(dailyLimitTimeDictionary, packageId); }

bool ShopBoughtData::IsAvailable(const std::string& packageId) const {
    const ShopPackageData* p = ShopConfig::Find(packageId);
    if (!p) {
        Log::Error("SHOP: Package %s not valid!", packageId.c_str());
        return false;
    }
    return (p->limitTime < 0 || TotalTaken(packageId) < p->limitTime) &&
           (p->dailyLimitTime < 0 || TakenToday(packageId) < p->dailyLimitTime);
}

int32_t ShopBoughtData::GetPackageLeft(const std::string& packageId) const {
    const ShopPackageData* p = ShopConfig::Find(packageId);
    if (!p) return 0;
    // A total limit is answered before a daily one. The clamp matters: 3 takings against a limit
    // of 2 would give -1, which means no limit.
    if (p->HasLimitAmount()) return std::max(0, p->limitTime - TotalTaken(packageId));
    if (p->HasLimitDailyAmount()) return std::max(0, p->dailyLimitTime - TakenToday(packageId));
    return -1;
}
