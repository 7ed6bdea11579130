/*
 * Holds the values that a server can change as typed members, each reachable by name through the
 * _fields table. A fetch runs from SendConfig::Make, which gathers the client's figures, through
 * Connect, which posts them, and ReceiveConfig::Parse, which checks the answer, to
 * TesselConfig::Apply, which writes the values. FetchRemoteConfig then stores the answer under
 * kLastGoodKey, from where ApplyStoredConfig can apply it without a network. ForceUpdate,
 * ActionLog and ADS::Config give read access and fall back to built-in defaults while no
 * application is current.
 */
#include "game/analytics/tessel_config.h"

#include <SDL2/SDL_platform.h>

#include <charconv>

#include "engine/core/log.h"
#include "engine/platform/http_client.h"
#include "game/analytics/ads_config.h"
#include "game/analytics/tessel_main.h"

using namespace engine;

namespace analytics {

namespace {
constexpr const char* kLastGoodKey = "REMOTE_CONFIG_LAST_GOOD";

// Writes the form SetValue reads back; ResetToDefaults depends on that round trip, so a new target
// kind needs a branch in both.
std::string TextOf(const TesselConfig::Target& t) {
    if (auto p = std::get_if<int*>(&t)) return std::to_string(**p);
    if (auto p = std::get_if<bool*>(&t)) return **p ? "true" : "false";
    return *std::get<std::string*>(t);
}

// Each platform other than iOS, desktop included, takes the Android values.
bool IsIos() { return std::string_view(SDL_GetPlatform()) == "iOS"; }
}  // namespace

TesselConfig::TesselConfig(Application& app) : Subsystem(app) {
    // Each name is the one looked up for a received entry, paired with a pointer into this object,
    // so a copy of the table would still write to the original's members.
    _fields = {
        {"secondBetweenADA", &ads.secondBetweenADA, {}},
        {"indexFruitShowInter", &ads.indexFruitShowInter, {}},
        {"indexFruitShowAdBreak", &ads.indexFruitShowAdBreak, {}},
        {"cmpEnable", &ads.cmpEnable, {}},
        {"interCapGapSeconds", &ads.interCapGapSeconds, {}},
        {"interCapFirstSeconds", &ads.interCapFirstSeconds, {}},
        {"interCapAfterAnyAdSeconds", &ads.interCapAfterAnyAdSeconds, {}},
        {"interCapPlacements", &ads.interCapPlacements, {}},
        {"aoaMinBackgroundSeconds", &ads.aoaMinBackgroundSeconds, {}},
        {"aoaBeforeFirstGame", &ads.aoaBeforeFirstGame, {}},
        {"f_core_popupUpdate_url_store_android", &forceUpdate.f_core_popupUpdate_url_store_android, {}},
        {"f_core_popupUpdate_url_store_ios", &forceUpdate.f_core_popupUpdate_url_store_ios, {}},
        {"f_core_popupUpdate_minVersion_android", &forceUpdate.f_core_popupUpdate_minVersion_android, {}},
        {"f_core_popupUpdate_minVersion_ios", &forceUpdate.f_core_popupUpdate_minVersion_ios, {}},
        {"f_core_popupUpdate_targetVersion_android", &forceUpdate.f_core_popupUpdate_targetVersion_android, {}},
        {"f_core_popupUpdate_targetVersion_ios", &forceUpdate.f_core_popupUpdate_targetVersion_ios, {}},
        {"f_core_popupUpdate_title", &forceUpdate.f_core_popupUpdate_title, {}},
        {"f_core_popupUpdate_button_cancel", &forceUpdate.f_core_popupUpdate_button_cancel, {}},
        {"f_core_popupUpdate_button_update", &forceUpdate.f_core_popupUpdate_button_update, {}},
        {"fCoreAnalyticActionLogEnable", &actionLog.fCoreAnalyticActionLogEnable, {}},
    };
    // Taken before a remote value can arrive, so initial holds the game's own defaults.
    for (Field& field : _fields) field.initial = TextOf(field.target);
}

TesselConfig* TesselConfig::Current() {
    Application* app = Application::Current();
    return app ? &app->Get<TesselConfig>() : nullptr;
}

// The reference is to the live values: a later Apply changes what it shows, so copy what must stay
// the same.
const ForceUpdateConfig& ForceUpdate() {
    static const ForceUpdateConfig defaults;
    const TesselConfig* config = TesselConfig::Current();
    return config ? config->forceUpdate : defaults;
}

const ActionLogConfig& ActionLog() {
    static const ActionLogConfig defaults;
    const TesselConfig* config = TesselConfig::Current();
    return config ? config->actionLog : defaults;
}

// False for an unknown name or a text that does not fit the target's kind; the target then keeps
// its value.
bool TesselConfig::SetValue(std::string_view name, std::string_view value) {
    for (Field& f : _fields) {
        if (name != f.name) continue;
        if (auto p = std::get_if<int*>(&f.target)) {
            int v = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
            // The whole text must be a number in int's range: "30" passes; "30s", "+30", " 30" and
            // an empty text do not.
            if (ec != std::errc() || end != value.data() + value.size() || value.empty()) return false;
            **p = v;
        } else if (auto b = std::get_if<bool*>(&f.target)) {
            // Other spellings, such as "TRUE" or "yes", are refused rather than read as false.
            if (value == "true" || value == "True" || value == "1") **b = true;
            else if (value == "false" || value == "False" || value == "0") **b = false;
            else return false;
        } else {
            *std::get<std::string*>(f.target) = std::string(value);
        }
        return true;
    }
    return false;
}

// Lays the list over the present values: a name it lacks keeps what it had, and a bad entry is
// skipped without stopping the rest.
void TesselConfig::Apply(const ReceiveConfig& config) {
    abTestingConfigs.clear();
    for (const auto& c : config.Configs) {
        if (!SetValue(c.Name, c.Value)) {
            Log::Warn("CONFIG: %s = \"%s\" ignored (unknown name or wrong kind)", c.Name.c_str(), c.Value.c_str());
            continue;
        }
        if (!c.AbTesting.empty()) abTestingConfigs.push_back({c.Name, c.Value});
    }
    runningAbTesting = config.RunningAbTesting;
    if (TesselMain* client = TesselMain::Instance()) {
        // The first applied entry with an AbTesting mark names the variable. With runningAbTesting
        // empty, both arguments below are empty, even if entries carry a mark.
        std::string variable = abTestingConfigs.empty() ? "" : abTestingConfigs.front().Name;
        client->SetAbTesting(runningAbTesting.empty() ? "" : variable, runningAbTesting);
    }
}

void TesselConfig::ResetToDefaults() {
    for (Field& f : _fields) SetValue(f.name, f.initial);
    runningAbTesting.clear();
    abTestingConfigs.clear();
}

// All or nothing: one malformed entry rejects the list, so Apply is not handed half of it. Configs
// must be there but may be empty; RunningAbTesting and AbTesting are optional and stay empty when
// missing or not text. error is set on failure alone.
std::optional<ReceiveConfig> ReceiveConfig::Parse(std::string_view text, std::string& error) {
    auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    ReceiveConfig out;
    if (auto r = j.find("RunningAbTesting"); r != j.end() && r->is_string()) out.RunningAbTesting = r->get<std::string>();
    auto configs = j.find("Configs");
    if (configs == j.end() || !configs->is_array()) {
        error = "no \"Configs\" list";
        return std::nullopt;
    }
    for (const auto& c : *configs) {
        if (!c.is_object() || !c.contains("Name") || !c["Name"].is_string() || !c.contains("Value") || !c["Value"].is_string()) {
            error = "a config without a text Name and Value";
            return std::nullopt;
        }
        ReceiveConfigObject o;
        o.Name = c["Name"].get<std::string>();
        o.Value = c["Value"].get<std::string>();
        if (auto ab = c.find("AbTesting"); ab != c.end() && ab->is_string()) o.AbTesting = ab->get<std::string>();
        out.Configs.push_back(std::move(o));
    }
    return out;
}

// Compares dot-separated parts as numbers, from the left: "1.10" is above "1.9" (10 against 9). A
// version that runs out counts as zeros, so "1.2" equals "1.2.0".
int CompareVersions(std::string_view a, std::string_view b) {
    auto next = [](std::string_view& s) {
        const size_t dot = s.find('.');
        std::string_view part = s.substr(0, dot);
        s = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
        uint64_t v = 0;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
        (void)end;
        // A part without leading digits, or one too large for 64 bits, counts as 0; in "3b" the 3
        // is used and the rest ignored.
        return ec == std::errc() ? v : 0;
    };
    while (!a.empty() || !b.empty()) {
        const uint64_t x = next(a), y = next(b);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// The minimum is tested first, so a version below both limits is Forced. With minimum 1.4.0 and
// target 1.6.0, 1.3.9 is Forced, 1.5.0 Optional and 1.6.0 None. An empty limit switches its test
// off.
UpdateAsk EvaluateForceUpdate(std::string_view appVersion) {
    const std::string& minV = IsIos() ? ForceUpdate().f_core_popupUpdate_minVersion_ios
                                      : ForceUpdate().f_core_popupUpdate_minVersion_android;
    const std::string& target = IsIos() ? ForceUpdate().f_core_popupUpdate_targetVersion_ios
                                        : ForceUpdate().f_core_popupUpdate_targetVersion_android;
    if (!minV.empty() && CompareVersions(appVersion, minV) < 0) return UpdateAsk::Forced;
    if (!target.empty() && CompareVersions(appVersion, target) < 0) return UpdateAsk::Optional;
    return UpdateAsk::None;
}

const std::string& StoreUrl() {
    return IsIos() ? ForceUpdate().f_core_popupUpdate_url_store_ios
                   : ForceUpdate().f_core_popupUpdate_url_store_android;
}

// Works without a client or a configuration; what they would fill then keeps its default.
SendConfig SendConfig::Make() {
    SendConfig s;
    TesselMain* client = TesselMain::Instance();
    if (client) {
        s.NumberOfVideo = client->InterstitialCount() + client->RewardCount();
        s.Level = client->MaxPassedLevel();
        // Milliseconds to whole seconds: 1999 becomes 1.
        s.CreatedDate = client->CreateDateMs() / 1000;
        s.DeviceId = client->deviceId();
    }
    if (const TesselConfig* config = TesselConfig::Current()) {
        s.RunningAbTesting = config->runningAbTesting;
        s.AbTestingConfigs = config->abTestingConfigs;
    }
    const std::string appVersion = client ? client->settings().appVersion : "";
    // Repeats the two counts as text, so it must come after they are filled in.
    s.Properties = {{"deviceName", "desktop"},
                    {"numberOfVideos", std::to_string(s.NumberOfVideo)},
                    {"platform", SDL_GetPlatform()},
                    {"appversion", appVersion},
                    {"level", std::to_string(s.Level)}};
    return s;
}

nlohmann::json SendConfig::ToJson() const {
    auto list = [](const std::vector<ConfigObject>& v) {
        // An explicit array, so that an empty list is sent as [] and not as null.
        nlohmann::json a = nlohmann::json::array();
        for (const auto& c : v) a.push_back({{"Name", c.Name}, {"Value", c.Value}});
        return a;
    };
    return {{"NumberOfVideo", NumberOfVideo},       {"Level", Level},
            {"CreatedDate", CreatedDate},           {"RunningAbTesting", RunningAbTesting},
            {"AbTestingConfigs", list(AbTestingConfigs)}, {"Properties", list(Properties)},
            {"ServerURL", ServerURL},               {"DeviceId", DeviceId}};
}

// done gets either a parsed answer and an empty error, or nullopt and the reason. The callback
// holds done and nothing of this object, so a temporary SendConfig, as FetchRemoteConfig uses, may
// be gone before the answer comes.
void SendConfig::Connect(HttpClient& http, const std::string& host, const std::string& gameId, const Object* owner,
                         std::function<void(std::optional<ReceiveConfig>, const std::string&)> done) const {
    HttpRequest req;
    req.method = "POST";
    req.url = host + Path;
    req.headers = {{"Content-Type", "application/json"}, {"Game-Id", gameId}};
    req.body = ToJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    req.timeoutMs = 8000;
    http.Send(std::move(req), owner, [done = std::move(done)](const HttpResponse& r) {
        if (!r.ok()) {
            done(std::nullopt, r.status ? "HTTP " + std::to_string(r.status) : r.error);
            return;
        }
        std::string error;
        auto parsed = ReceiveConfig::Parse(r.body, error);
        done(std::move(parsed), error);
    });
}

// Needs a client and a configuration, then a stored text that parses; if one is lacking it returns
// false and the present values stay.
bool ApplyStoredConfig() {
    TesselMain* client = TesselMain::Instance();
    TesselConfig* values = TesselConfig::Current();
    if (!client || !values) return false;
    auto stored = client->GetKey(kLastGoodKey);
    if (!stored) return false;
    std::string error;
    auto config = ReceiveConfig::Parse(*stored, error);
    if (!config) {
        Log::Warn("CONFIG: the stored configuration is unreadable (%s); starting with the game's values", error.c_str());
        return false;
    }
    values->Apply(*config);
    return true;
}

void FetchRemoteConfig(HttpClient& http, const std::string& host, std::function<void(bool)> done) {
    TesselMain* client = TesselMain::Instance();
    // done can thus be called before this function returns, and it may be empty.
    if (!client || host.empty()) {
        if (done) done(false);
        return;
    }
    SendConfig::Make().Connect(http, host, client->settings().gameId, client,
                               [done](std::optional<ReceiveConfig> config, const std::string& error) {
                                   // Looked up again, because the client of the call may be gone
                                   // when the answer arrives.
                                   TesselMain* c = TesselMain::Instance();
                                   if (!config || !c) {
                                       Log::Warn("CONFIG: no remote configuration (%s); keeping the last good one",
                                                 error.c_str());
                                       if (done) done(false);
                                       return;
                                   }
                                   if (TesselConfig* values = TesselConfig::Current()) values->Apply(*config);
                                   // Rebuilt with the names Parse reads, since ApplyStoredConfig
                                   // runs it through the same parser. Entries that Apply refused
                                   // are kept as well.
                                   nlohmann::json keep = {{"RunningAbTesting", config->RunningAbTesting},
                                                          {"Configs", nlohmann::json::array()}};
                                   for (const auto& o : config->Configs)
                                       keep["Configs"].push_back({{"Name", o.Name}, {"Value", o.Value}, {"AbTesting", o.AbTesting}});
                                   c->SetKey(kLastGoodKey, keep.dump());
                                   if (done) done(true);
                               });
}

}  // namespace analytics

namespace ADS {

// Callers need no check for a current application: without one they read the static defaults.
const GameConfig& Config() {
    static const GameConfig defaults;
    const analytics::TesselConfig* config = analytics::TesselConfig::Current();
    return config ? config->ads : defaults;
}

}  // namespace ADS
