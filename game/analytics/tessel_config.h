#pragma once
// Remote configuration: the configuration structs' fields are the names of the values
// the configuration service can set; each application holds its own set in its
// TesselConfig service, so a second application shares none of them. The answer is
// applied on the main thread, the A/B test the player is in is remembered, and the
// last good answer is kept in the client's store so an offline start gets it too.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/application.h"
#include "game/analytics/ads_config.h"

namespace engine {
class HttpClient;
class Object;
}  // namespace engine

namespace analytics {

struct ConfigObject {
    std::string Name, Value;
};

struct ReceiveConfigObject {
    std::string Name, Value, AbTesting;
};

struct ReceiveConfig {
    std::string RunningAbTesting;
    std::vector<ReceiveConfigObject> Configs;
    /// Null (and why) when the text is not a configuration answer.
    static std::optional<ReceiveConfig> Parse(std::string_view text, std::string& error);
};

struct ForceUpdateConfig {
    std::string f_core_popupUpdate_url_store_android, f_core_popupUpdate_url_store_ios;
    std::string f_core_popupUpdate_minVersion_android, f_core_popupUpdate_minVersion_ios;
    std::string f_core_popupUpdate_targetVersion_android, f_core_popupUpdate_targetVersion_ios;
    std::string f_core_popupUpdate_title = "You are using an old version, please update!";
    std::string f_core_popupUpdate_button_cancel = "Cancel";
    std::string f_core_popupUpdate_button_update = "Update";
};

struct ActionLogConfig {
    bool fCoreAnalyticActionLogEnable = false;
};

/// One application's configuration values, set by name from the service's answer.
class TesselConfig final : public engine::Subsystem {
public:
    using Target = std::variant<int*, bool*, std::string*>;
    struct Field {
        const char* name;
        Target target;
        std::string initial;  // the value the game starts with, as text
    };
    explicit TesselConfig(engine::Application& app);
    /// The live application's (null outside an application).
    static TesselConfig* Current();

    ADS::GameConfig ads;
    ForceUpdateConfig forceUpdate;
    ActionLogConfig actionLog;
    /// The A/B test the player is in, and the values under test.
    std::string runningAbTesting;
    std::vector<ConfigObject> abTestingConfigs;

    /// Every field of every configuration struct above.
    const std::vector<Field>& Fields() const { return _fields; }
    /// Sets one field from its text; false (nothing changed) for an unknown name or a
    /// value of the wrong kind.
    bool SetValue(std::string_view name, std::string_view value);
    /// Applies every value of the answer and remembers its A/B test.
    void Apply(const ReceiveConfig& config);
    /// Back to the values the game starts with.
    void ResetToDefaults();

private:
    std::vector<Field> _fields;  // point into the members above
};

/// The live application's values (the defaults outside an application).
const ForceUpdateConfig& ForceUpdate();
const ActionLogConfig& ActionLog();

/// Numeric comparison of dotted versions ("1.10" > "1.9", "1.2" == "1.2.0"); a part
/// that is not a number counts as 0. <0, 0, >0.
int CompareVersions(std::string_view a, std::string_view b);

enum class UpdateAsk { None, Optional, Forced };
/// Below the minimum version: forced (no cancel); below the target: optional.
UpdateAsk EvaluateForceUpdate(std::string_view appVersion);
/// The store page of this platform.
const std::string& StoreUrl();

struct SendConfig {
    static constexpr const char* Path = "/kapigateway/abtestingservice/rmconfigs/getRemoteConfigsByFilters";
    int NumberOfVideo = 0;
    int Level = 0;
    int64_t CreatedDate = 0;  // seconds
    std::string RunningAbTesting;
    std::vector<ConfigObject> AbTestingConfigs;
    std::vector<ConfigObject> Properties;
    std::string ServerURL;
    /// Which device asks: the service keeps A/B groups stable per device.
    std::string DeviceId;

    /// Filled from the analytics client, the device and the app.
    static SendConfig Make();
    nlohmann::json ToJson() const;
    /// Posts the request on the HTTP client's worker; `done` runs on the main thread
    /// with the parsed answer, or null and why. Never blocks the caller.
    void Connect(engine::HttpClient& http, const std::string& host, const std::string& gameId, const engine::Object* owner,
                 std::function<void(std::optional<ReceiveConfig>, const std::string&)> done) const;
};

/// Applies the last good configuration from the client's store (offline starts).
bool ApplyStoredConfig();
/// Fetches, applies and stores the configuration; `done(ok)` on the main thread.
void FetchRemoteConfig(engine::HttpClient& http, const std::string& host, std::function<void(bool)> done = {});

}  // namespace analytics
