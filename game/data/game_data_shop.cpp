// GameData's shop records: the purchase counters and the skin packs with their themes.
#include <string>

#include "engine/core/log.h"
#include "engine/platform/clock.h"
#include "engine/platform/json.h"
#include "engine/platform/prefs.h"
#include "game/data/game_data.h"
#include "game/core/stored_records.h"
#include "game/ui/notify.h"

using engine::Log;
using engine::Prefs;

namespace {

// The time and the zone offset come from a single clock reading, so the pair kept as lastDay
// describes one instant and NeedResetDailyBoughtData can later work out the local day it fell on.
ShopLastDay Now() {
    const engine::ClockReading r = engine::Clock::Now();
    return {r.utc, r.utcOffset};
}

// A stored map of package id -> count; anything unreadable gives an empty map, with one
// line for the key.
std::map<std::string, int32_t> LoadCounts(const char* key) {
    std::map<std::string, int32_t> counts;
    // Missing and empty text both become "" here, so neither reaches the parser below.
    const std::string text = stored_records::ReadText("DATA", key, "no counts").value_or("");
    if (text.empty()) return counts;
    nlohmann::json j;
    const std::string context = std::string("DATA: ") + key;
    if (!engine::ParseJson(text, j, context.c_str())) return counts;
    if (!j.is_object()) {
        Log::Error("DATA: %s is not a map of counts; starting from none", key);
        return counts;
    }
    // Bad entries are dropped one at a time, so a broken count costs only its own package: {"a":
    // 2, "b": -1} loads as a = 2 with one skipped.
    int skipped = 0;
    for (auto it = j.begin(); it != j.end(); ++it) {
        int32_t n = 0;
        if (!engine::ReadValue(it.value(), n) || n < 0) {
            ++skipped;
            continue;
        }
        counts[it.key()] = n;
    }
    if (skipped) Log::Error("DATA: %s had %d unreadable counts, dropped", key, skipped);
    return counts;
}

// Starting from object() matters for an empty map: a default json value is null, which LoadCounts
// would reject as not being a map.
nlohmann::json CountsJson(const std::map<std::string, int32_t>& counts) {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [id, n] : counts) j[id] = n;
    return j;
}

// Starting from array() makes an empty list "[]" rather than null, which LoadSkinShopData would
// reject. Each status is written as its int, the form the loader reads back.
std::string PackListJson(const std::vector<ShopPackData>& list) {
    nlohmann::json j = nlohmann::json::array();
    for (const ShopPackData& p : list) j.push_back({{"id", p.id}, {"status", p.status}});
    return engine::DumpJson(j);
}

// A pack list holds owned packs only, in one of these two states. A pack that is not owned has no
// record at all, which GetShopContentStatus reports as Available.
bool IsOwnedStatus(int32_t status) {
    return status == static_cast<int32_t>(ShopContentStatus::Bought) || status == static_cast<int32_t>(ShopContentStatus::Selecting);
}

// GetShopPackDataList returns a reference, so its answer for an unknown type has to be an object
// that outlives the call.
const std::vector<ShopPackData> kNoPacks;

}  // namespace

// ---- purchase counters ------------------------------------------------------------

void GameData::LoadShopBoughtData() {
    // Both maps load before the day is examined, because an unreadable day has to clear the daily
    // map that was just filled.
    _shopBoughtData.limitTimeDictionary = LoadCounts(ShopBoughtLimitPackagesPrefKey);
    _shopBoughtData.dailyLimitTimeDictionary = LoadCounts(ShopBoughtDailyLimitPackagesPrefKey);
    const std::string day = stored_records::ReadText("DATA", ShopBoughtLastDayPrefKey, "now").value_or("");
    std::string iso;
    nlohmann::json j;
    // The order of the tests below matters: accept checks the syntax without throwing, parse then
    // runs on valid text only, and is_string comes before get, which would throw on another type.
    // With no stored day, the loaded daily counts are kept and taken as today's.
    if (day.empty()) {
        _shopBoughtData.lastDay = Now();
    } else if (!nlohmann::json::accept(day) || !(j = nlohmann::json::parse(day)).is_string() ||
               !ShopLastDay::FromIso(j.get<std::string>(), _shopBoughtData.lastDay)) {
        // Unknown day: the day's counts cannot be trusted to belong to today.
        Log::Error("DATA: %s is unreadable; the day's shop counts start again", ShopBoughtLastDayPrefKey);
        _shopBoughtData.lastDay = Now();
        _shopBoughtData.dailyLimitTimeDictionary.clear();
    }
    // Listeners are told once per load on either path, since ReloadDailyShopBoughtData raises the
    // same event itself.
    if (NeedResetDailyBoughtData()) ReloadDailyShopBoughtData();
    else OnReloadedShopBoughtData.Raise();
    // Writing everything back replaces dropped entries and a missing or unreadable day with what
    // is now in memory.
    SaveShopBoughtData();
}

void GameData::SaveShopBoughtData() {
    Prefs::SetString(ShopBoughtLimitPackagesPrefKey, engine::DumpJson(CountsJson(_shopBoughtData.limitTimeDictionary)));
    Prefs::SetString(ShopBoughtDailyLimitPackagesPrefKey, engine::DumpJson(CountsJson(_shopBoughtData.dailyLimitTimeDictionary)));
    Prefs::SetString(ShopBoughtLastDayPrefKey, engine::DumpJson(nlohmann::json(_shopBoughtData.lastDay.ToIso())));
    Prefs::Save();
}

// Leaves the daily key alone, so a change to the daily map is not stored by this call.
void GameData::SaveShopBoughtLimitPackages() {
    Prefs::SetString(ShopBoughtLimitPackagesPrefKey, engine::DumpJson(CountsJson(_shopBoughtData.limitTimeDictionary)));
    Prefs::SetString(ShopBoughtLastDayPrefKey, engine::DumpJson(nlohmann::json(_shopBoughtData.lastDay.ToIso())));
    Prefs::Save();
}

// The daily counts and their day go under one save. A new day stored beside old counts would make
// those counts pass for today's.
void GameData::SaveShopBoughtDailyLimitPackages() {
    Prefs::SetString(ShopBoughtDailyLimitPackagesPrefKey, engine::DumpJson(CountsJson(_shopBoughtData.dailyLimitTimeDictionary)));
    Prefs::SetString(ShopBoughtLastDayPrefKey, engine::DumpJson(nlohmann::json(_shopBoughtData.lastDay.ToIso())));
    Prefs::Save();
}

bool GameData::NeedResetDailyBoughtData() const {
    // The day's counts clear at local midnight, judged in the wall time of the last
    // reset; a clock or zone set back clears nothing.
    const engine::LocalDay last = engine::LocalDayOf(_shopBoughtData.lastDay.utc, _shopBoughtData.lastDay.utcOffset);
    // Only a positive difference resets: from the 10th to the 11th gives 1 and clears, the same
    // day gives 0, and a clock set back to the 9th gives -1 and keeps the counts.
    return engine::DaysBetween(last, engine::Clock::Today()) > 0;
}

// The day moves and the map empties before the save and the event, so listeners already see the
// new state.
void GameData::ReloadDailyShopBoughtData() {
    _shopBoughtData.lastDay = Now();
    _shopBoughtData.dailyLimitTimeDictionary.clear();
    SaveShopBoughtDailyLimitPackages();
    OnReloadedShopBoughtData.Raise();
}

void GameData::BuyPackageSuccess(const std::string& packageId) {
    _shopBoughtData.BuySuccess(packageId);
    OnBuyPackageSuccess.Raise(packageId);
    if (NeedResetDailyBoughtData()) ReloadDailyShopBoughtData();
    const ShopPackageData* p = ShopConfig::Find(packageId);
    if (!p) {
        Log::Error("SHOP: Package id %s not valid! Cannot be saved in GameData.BuyPackageSuccess(string)", packageId.c_str());
        return;
    }
    SaveShopBoughtData();  // all three keys in one commit
}

// ---- skin packs -------------------------------------------------------------------

const char* GameData::ShopDataPrefKey(ShopContentType type) {
    // An enum value cast from an int can match none of the cases, and null then means there is no
    // key. A new content type needs a case here, in MutablePackList and in both switches of
    // SelectNewTheme.
    switch (type) {
        case ShopContentType::Fruit: return ShopData_ThemeFruitPrefKey;
        case ShopContentType::Cloud: return ShopData_ThemeCloudPrefKey;
        case ShopContentType::Background: return ShopData_ThemeBackgroundPrefKey;
    }
    return nullptr;
}

// Returns the member list itself, or null for an unknown type. Callers that change it must call
// WritePackList themselves, and pointers to its records do not survive an insertion that
// reallocates.
std::vector<ShopPackData>* GameData::MutablePackList(ShopContentType type) {
    switch (type) {
        case ShopContentType::Fruit: return &fruitPacks;
        case ShopContentType::Cloud: return &cloudPacks;
        case ShopContentType::Background: return &backgroundPacks;
    }
    return nullptr;
}

// The cast lets the const getter share the switch in MutablePackList; nothing is written through
// it, and the result is const again.
const std::vector<ShopPackData>& GameData::GetShopPackDataList(ShopContentType type) const {
    auto* list = const_cast<GameData*>(this)->MutablePackList(type);
    return list ? *list : kNoPacks;
}

// Leaves each list with at least the Default pack and notes in _packListSource how the list was
// obtained. ReconcileSelection depends on both, so it has to run after this; until then a list
// that was read may have no selected pack or several.
void GameData::LoadSkinShopData() {
    for (ShopContentType type : {ShopContentType::Fruit, ShopContentType::Cloud, ShopContentType::Background}) {
        const char* key = ShopDataPrefKey(type);
        std::vector<ShopPackData>& list = *MutablePackList(type);
        const std::string defaultId = ShopDataPackId::DefaultId(type);
        const std::vector<ShopPackData> defaults{{defaultId, static_cast<int32_t>(ShopContentStatus::Selecting)}};
        list.clear();
        PackListSource& source = _packListSource[static_cast<int>(type)];
        // Unreadable is the starting assumption, so the early exits for bad data need not set it;
        // only an empty record and a parsed array change it.
        source = PackListSource::Unreadable;
        const std::optional<std::string> stored = stored_records::ReadText("DATA", key, "the Default pack");
        const std::string text = stored.value_or("");
        // No text although the key exists means the value is of another kind. The default is used
        // in memory only, and the stored value is not overwritten here.
        if (!stored && Prefs::HasKey(key)) {
            list = defaults;  // an int where the list belongs: logged by the reader
            continue;
        }
        if (text.empty()) {
            source = PackListSource::Absent;
            list = defaults;
            WritePackList(type);
            Prefs::Save();
            continue;
        }
        nlohmann::json j;
        const std::string context = std::string("DATA: ") + key;
        if (!engine::ParseJson(text, j, context.c_str())) {  // logged there
            list = defaults;
            continue;
        }
        if (!j.is_array()) {
            Log::Error("DATA: %s is not a list of packs; using the Default pack", key);
            list = defaults;
            continue;
        }
        source = PackListSource::Read;
        int skipped = 0;
        for (const nlohmann::json& entry : j) {
            ShopPackData p;
            const bool known = entry.is_object() && engine::ReadField(entry, "id", p.id) &&
                               (p.id == defaultId || p.id == ShopDataPackId::HalloweenId(type));
            // GetShopPackData searches the list being built, so a second record with the same id
            // counts as skipped and the first one stands, whatever their statuses.
            if (!known || !engine::ReadField(entry, "status", p.status) || !IsOwnedStatus(p.status) ||
                GetShopPackData(type, p.id)) {
                ++skipped;
                continue;
            }
            list.push_back(p);
        }
        // A restored Default pack comes back as Bought, not Selecting, so that it cannot compete
        // with a selection that did survive. If none did, ReconcileSelection picks one.
        bool defaultMissing = !GetShopPackData(type, defaultId);
        // The Default pack is always owned, whatever the record lost.
        if (defaultMissing) list.insert(list.begin(), {defaultId, static_cast<int32_t>(ShopContentStatus::Bought)});
        // The text is kept rather than logged, so that ReconcileSelection can add its own findings
        // and log them together. Two bad records and a lost default give "2 unreadable records
        // dropped, the Default pack restored".
        std::string& complaint = _packListComplaint[static_cast<int>(type)];
        complaint.clear();
        if (skipped) complaint = std::to_string(skipped) + " unreadable records dropped";
        if (defaultMissing) complaint += std::string(complaint.empty() ? "" : ", ") + "the Default pack restored";
    }
}

// Makes the list and the theme agree: on return exactly one pack is Selecting and theme is the
// number of that pack. The theme is both input and output, and storing it is left to the caller.
// The list must already contain the Default pack, because the last fallback dereferences it
// without a check.
void GameData::ReconcileSelection(ShopContentType type, int32_t& theme, const char* themeKey) {
    std::vector<ShopPackData>& list = *MutablePackList(type);
    const int32_t selecting = static_cast<int32_t>(ShopContentStatus::Selecting);
    const int32_t bought = static_cast<int32_t>(ShopContentStatus::Bought);
    const PackListSource source = _packListSource[static_cast<int>(type)];
    auto find = [&list](const std::string& id) -> ShopPackData* {
        for (ShopPackData& p : list)
            if (p.id == id) return &p;
        return nullptr;
    };
    if (source != PackListSource::Read) {
        // No list to go by (a first start, an older save, an unreadable record): the
        // stored theme is the selection, and a selected pack is an owned one.
        const std::string id = ShopDataPackId::FromInt(type, theme == 0 ? 1 : theme);
        // Every pack is lowered to Bought before one is raised, so a single selection remains
        // whatever the defaults held.
        for (ShopPackData& p : list) p.status = bought;
        ShopPackData* target = find(id);
        // The pointer is taken again after push_back, which may have moved the records.
        if (!target) {
            list.push_back({id, bought});
            target = &list.back();
        }
        target->status = selecting;
        theme = ShopDataPackId::ToInt(type, id);
        // The load has already stored the Default pack alone, so another write is needed only when
        // the theme added a second pack. An unreadable record is not rewritten here.
        if (source == PackListSource::Absent && list.size() > 1) {
            WritePackList(type);
            Prefs::Save();
        }
        return;
    }
    // The list is written before the theme, so after a cut between the two the list
    // holds the newer choice: the theme follows it.
    ShopPackData* selected = nullptr;
    int extra = 0;
    // With two packs both marked Selecting, the first keeps its mark, the second becomes Bought
    // and extra is 1.
    for (ShopPackData& p : list) {
        if (p.status != selecting) continue;
        if (selected) {
            p.status = bought;  // one selection only: the first stands
            ++extra;
        } else {
            selected = &p;
        }
    }
    bool noSelection = false;
    if (!selected) {
        noSelection = true;
        // The stored theme is the best remaining hint, with 0 looked up as 1, but it counts only
        // if its pack is owned.
        selected = find(ShopDataPackId::FromInt(type, theme == 0 ? 1 : theme));
        if (!selected) selected = find(ShopDataPackId::DefaultId(type));  // always owned after the load
        selected->status = selecting;
    }
    const int32_t follows = ShopDataPackId::ToInt(type, selected->id);
    std::string& complaint = _packListComplaint[static_cast<int>(type)];
    auto add = [&complaint](const std::string& what) { complaint += (complaint.empty() ? "" : ", ") + what; };
    if (extra) add(std::to_string(extra) + " extra selections dropped");
    if (noSelection) add("none selected");
    // A theme of 0 is treated as no choice made, so it is not reported as a disagreement. The
    // comparison has to come before theme is overwritten below.
    if (theme != 0 && follows != theme) add(std::string(themeKey) + " disagreed");
    // One line per record, however many things were wrong with it.
    if (!complaint.empty()) Log::Error("DATA: %s: %s; wearing %s", ShopDataPrefKey(type), complaint.c_str(), selected->id.c_str());
    // Emptied once reported, so that a later call does not log the same repairs again.
    complaint.clear();
    theme = follows;
}

// Marks the pack of this theme as worn and adds it if it is not owned yet, where SelectNewTheme
// would refuse. The list is set in Prefs but not saved, so the caller has to commit it.
void GameData::WearPackOf(ShopContentType type, int32_t theme) {
    std::vector<ShopPackData>* list = MutablePackList(type);
    if (!list) return;
    const std::string id = ShopDataPackId::FromInt(type, theme);
    bool found = false;
    for (ShopPackData& p : *list) {
        const bool wear = p.id == id;
        found = found || wear;
        p.status = static_cast<int32_t>(wear ? ShopContentStatus::Selecting : ShopContentStatus::Bought);
    }
    // All other records were lowered to Bought in the loop, so the added one is the only
    // selection.
    if (!found) list->push_back({id, static_cast<int32_t>(ShopContentStatus::Selecting)});
    WritePackList(type);
}

// True means the pack is owned on return, whether added now or earlier, so repeating a grant adds
// no duplicate. A new pack arrives as Bought and the current selection stays.
bool GameData::GrantSkinPack(ShopContentType type, const std::string& packId) {
    std::vector<ShopPackData>* list = MutablePackList(type);
    if (!list || (packId != ShopDataPackId::DefaultId(type) && packId != ShopDataPackId::HalloweenId(type))) return false;
    if (GetShopPackData(type, packId)) return true;
    list->push_back({packId, static_cast<int32_t>(ShopContentStatus::Bought)});
    WritePackList(type);
    Prefs::Save();
    return true;
}

// Sets the value without Prefs::Save, which lets callers commit the list together with the gold or
// the theme that belongs to it.
void GameData::WritePackList(ShopContentType type) {
    if (const char* key = ShopDataPrefKey(type)) Prefs::SetString(key, PackListJson(GetShopPackDataList(type)));
}

// The stored int can be cast directly because the load drops records with any status other than
// Bought or Selecting.
ShopContentStatus GameData::GetShopContentStatus(ShopContentType type, const std::string& packId) const {
    const ShopPackData* p = GetShopPackData(type, packId);
    return p ? static_cast<ShopContentStatus>(p->status) : ShopContentStatus::Available;
}

// The pointer leads into the live list and must not be kept across an insertion. Null covers both
// a pack that is not owned and an unknown type.
const ShopPackData* GameData::GetShopPackData(ShopContentType type, const std::string& packId) const {
    for (const ShopPackData& p : GetShopPackDataList(type))
        if (p.id == packId) return &p;
    return nullptr;
}

bool GameData::BuyNewSkinPack(ShopContentType type, const ShopContentData& data) {
    // Gold equal to the price is enough. This test comes first, so a player short of gold sees the
    // toast even for a pack already owned.
    if (currency.gold < data.price) {
        if (Notify* n = Notify::Instance()) n->OnShowToast("Not enough gold!");
        return false;
    }
    std::vector<ShopPackData>* list = MutablePackList(type);
    if (!list || GetShopPackData(type, data.packId)) return false;
    if (data.packId != ShopDataPackId::DefaultId(type) && data.packId != ShopDataPackId::HalloweenId(type)) {
        Log::Error("SHOP: %s is no pack of its kind; not sold", data.packId.c_str());
        return false;
    }
    list->push_back({data.packId, static_cast<int32_t>(ShopContentStatus::Bought)});
    // The pack and the gold go in one commit: the list is written first, the currency's
    // save commits both.
    WritePackList(type);
    if (!UseCurrency(data.price)) {
        // The new record is still the last one, so pop_back removes exactly that. The shorter list
        // is written and saved again to replace the value set before the payment.
        list->pop_back();
        WritePackList(type);
        Prefs::Save();
        return false;
    }
    return true;
}

void GameData::SelectNewTheme(ShopContentType type, const std::string& packId) {
    std::vector<ShopPackData>* list = MutablePackList(type);
    if (!list) return;
    ShopPackData* target = nullptr;
    for (ShopPackData& p : *list)
        if (p.id == packId) {
            target = &p;
            break;
        }
    if (!target) {
        // Only an owned pack can be worn: the selection stays as it is.
        Log::Error("SHOP: %s is not owned; selection unchanged", packId.c_str());
        return;
    }
    // The old selection is lowered before the target is raised, so choosing the pack already worn
    // ends with it selected again.
    for (ShopPackData& p : *list)
        if (p.status == static_cast<int32_t>(ShopContentStatus::Selecting)) p.status = static_cast<int32_t>(ShopContentStatus::Bought);
    target->status = static_cast<int32_t>(ShopContentStatus::Selecting);
    WritePackList(type);
    // The list and the theme commit together (the theme's setter saves); the same theme
    // saves the list alone and raises nothing.
    const int32_t value = ShopDataPackId::ToInt(type, packId);
    bool changed = false;
    switch (type) {
        case ShopContentType::Fruit: changed = value != static_cast<int32_t>(_themeFruit); break;
        case ShopContentType::Cloud: changed = value != static_cast<int32_t>(_themeCloud); break;
        case ShopContentType::Background: changed = value != static_cast<int32_t>(_themeBackground); break;
    }
    if (!changed) {
        Prefs::Save();
        return;
    }
    // The list was set before the theme, the order ReconcileSelection relies on when it lets the
    // list win over a differing theme.
    switch (type) {
        case ShopContentType::Fruit: SetThemeFruit(static_cast<::ThemeFruit>(value)); break;
        case ShopContentType::Cloud: SetThemeCloud(static_cast<::ThemeCloud>(value)); break;
        case ShopContentType::Background: SetThemeBackground(static_cast<::ThemeBackground>(value)); break;
    }
}
