#pragma once
// Remote configuration: configuration classes derive from TesselConfig; their fields
// are the names of the values the configuration service can set. The answer is
// applied on the main thread, the A/B test the player is in is remembered, and the
// last good answer is kept in the client's store so an offline start gets it too.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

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

class TesselConfig {
public:
    using Target = std::variant<int*, bool*, std::string*>;
    struct Field {
        const char* name;
        Target target;
        std::string initial;  // the value the game starts with, as text
    };
    /// Every field of every configuration class.
    static std::vector<Field>& Fields();
    /// Sets one field from its text; false (nothing changed) for an unknown name or a
    /// value of the wrong kind.
    static bool SetValue(std::string_view name, std::string_view value);
    /// Applies every value of the answer and remembers its A/B test.
    static void Apply(const ReceiveConfig& config);
    /// Back to the values the game starts with.
    static void ResetToDefaults();

    /// The A/B test the player is in, and the values under test.
    static inline std::string runningAbTesting;
    static inline std::vector<ConfigObject> abTestingConfigs;
};

class ForceUpdateConfig : public TesselConfig {
public:
    static inline std::string f_core_popupUpdate_url_store_android, f_core_popupUpdate_url_store_ios;
    static inline std::string f_core_popupUpdate_minVersion_android, f_core_popupUpdate_minVersion_ios;
    static inline std::string f_core_popupUpdate_targetVersion_android, f_core_popupUpdate_targetVersion_ios;
    static inline std::string f_core_popupUpdate_title = "You are using an old version, please update!";
    static inline std::string f_core_popupUpdate_button_cancel = "Cancel";
    static inline std::string f_core_popupUpdate_button_update = "Update";
};

class ActionLogConfig : public TesselConfig {
public:
    static inline bool fCoreAnalyticActionLogEnable = false;
};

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
