#pragma once
// The analytics client: one kept instance started at launch. It fills the common
// header of every record from its device and player data, keeps its own keys and the
// outbox (RecordQueue) in "analytics.db" beside the saves, raises the game-stop and
// game-continue events when the app goes to the background (or quits) and comes back,
// and flushes the resource counter every 5 s once initialized and on every stop.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/event.h"
#include "engine/core/singleton.h"
#include "engine/routine/routine.h"
#include "game/analytics/dwh_records.h"
#include "game/analytics/record_queue.h"
#include "game/services/event_sink.h"

namespace analytics {


struct AnalyticsSettings {
    /// The analytics service; the records' paths are appended ("" keeps them queued).
    std::string host;
    std::string gameId = "fruittank";
    std::string gameName = "FruitTank";
    std::string appVersion = "1.0.0";
    std::string sdkVersion = "1.0.0";
    /// The attribution service's developer key (22 characters).
    std::string attributionDevKey = "fTk7Qa2mW9xLp4Rz8Vb3Nc";
    std::string packageId = "com.fruittank.game";
    DeliverySettings delivery;  // baseUrl is taken from host
    size_t maxQueued = RecordQueue::DefaultMaxQueued;
};

/// Keys the client keeps in its own store.
namespace keys {
inline constexpr const char* AccountId = "Analytic_SDK_Data_Account_ID_Key";
inline constexpr const char* FirstLoginDate = "Analytic_SDK_Data_First_Login_Date";
inline constexpr const char* MaxLevel = "Analytic_SDK_Data_Max_Level";
inline constexpr const char* InterstitialAdCount = "Analytic_SDK_Data_Interstitial_Ad_Count";
inline constexpr const char* RewardAdCount = "Analytic_SDK_Data_Reward_Ad_Count";
inline constexpr const char* SessionCount = "Session_Count";
inline constexpr const char* FirstDate = "FIRST_DATE";
inline constexpr const char* CreateDate = "CREATE_DATE";
inline constexpr const char* DeviceId = "DEVICE_ID";
inline constexpr const char* LastRetentionDay = "LAST_RETENTION_DAY";
}  // namespace keys

/// Now, in milliseconds since 1970 (through the engine's clock).
int64_t NowMs();

class TesselMain : public Utilities::SingletonDontDestroy<TesselMain> {
public:
    /// Opens the store in `dataDir` and starts delivery to settings.host.
    void Init(const std::filesystem::path& dataDir, AnalyticsSettings settings);
    bool IsInitialized() const { return _initialized; }

    // The logging interface; maxPassedLevel < 0 keeps the stored max passed level.
    void AdsLog(int maxPassedLevel, AdType type, std::string_view adWhere);
    void AdsLog(int maxPassedLevel, const DwhAdLog& record);
    void LevelLog(int maxPassedLevel, const DwhLevelLog& record);
    void FunnelLog(int maxPassedLevel, const DwhFunnelLog& record);
    void PropertyLog(int maxPassedLevel, const DwhPropertyLog& record);
    void ResourceLog(int maxPassedLevel, const DwhResourceLog& record);
    void SessionLog(int maxPassedLevel, const DwhSessionLog& record);
    /// A player action as a funnel record of the "action" funnel, when the remote
    /// configuration enables action logs.
    void ActionLog(int maxPassedLevel, std::string_view action);
    /// Any record, with the header filled now.
    void Queue(const DwhMessage& record, int maxPassedLevel = -1);
    /// An outside SDK's event (attribution, app analytics) through the same outbox.
    void QueueEvent(std::string_view source, const std::string& name, const EventParams& params);

    // Header and counters.
    DwhHeader Header(int maxPassedLevel = -1) const;
    int MaxPassedLevel() const;
    int InterstitialCount() const;
    int RewardCount() const;
    /// The first launch time in ms.
    int64_t CreateDateMs() const;
    const std::string& deviceId() const { return _deviceId; }
    const AnalyticsSettings& settings() const { return _settings; }
    /// The session counter (0 before Init).
    static int SessionCount();
    /// The attribution service started with a valid key (set by TesselInit::Launch).
    bool attributionStarted() const { return _attributionStarted; }
    void MarkAttributionStarted() { _attributionStarted = true; }

    /// The running A/B test, remembered by the remote configuration.
    void SetAbTesting(std::string variable, std::string value);

    RecordQueue& queue() { return _queue; }
    std::optional<std::string> GetKey(std::string_view key) const { return _queue.Get(key); }
    void SetKey(std::string_view key, std::string_view value) { _queue.Set(key, value); }

    /// Raised when the app goes to the background or quits, and when it comes back.
    engine::Event<> onGameStop, onGameContinue;

    void OnApplicationPause(bool paused) override;
    /// The process is about to end: a last game stop.
    void OnApplicationQuit();
    void OnDestroy() override;

private:
    engine::Routine IEFlushResources();
    void Stop();
    int GetInt(const char* key, int fallback = 0) const;

    AnalyticsSettings _settings;
    RecordQueue _queue;
    bool _initialized = false;
    bool _stopped = false;
    std::string _deviceId, _accountId, _installDay, _abVariable, _abValue, _platform;
    int64_t _createDateMs = 0;
    engine::RoutineHandle _flushRoutine;
    int _sessionCount = 0;
    bool _attributionStarted = false;
};

/// The launch of the analytics client and the attribution service (the start-up scene
/// runs it): the client, the attribution answers' log, the attribution start.
class TesselInit {
public:
    static TesselMain* Launch(const std::filesystem::path& dataDir, const AnalyticsSettings& settings);
    /// The attribution service started (its key checked) and reports ad revenue.
    static bool AttributionStarted();
};

/// Creates the kept client object (or returns the existing one).
TesselMain* CreateTesselMain(const std::filesystem::path& dataDir, AnalyticsSettings settings);

/// The attribution/app-analytics sink that puts every event into the client's outbox.
class OutboxEventSink final : public IEventSink {
public:
    explicit OutboxEventSink(std::string source) : _source(std::move(source)) {}
    void Send(const std::string& name, const EventParams& params) override;

private:
    std::string _source;
};

}  // namespace analytics
