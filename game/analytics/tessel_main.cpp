/*
 * Builds analytics records and puts them in a kept outbox, from which they are delivered when a
 * host is set. Init comes first: it loads or creates the stored identity, counters and A/B test
 * that Header later copies into records, and until it has run, records and outside events are
 * dropped. The typed log methods update stored counters where needed and then meet in Queue, while
 * outside SDK events come through OutboxEventSink and QueueEvent. Pause, quit and destroy share
 * one stopped flag, so a single stop is raised for each trip out of the foreground.
 */
#include "game/analytics/tessel_main.h"

#include <SDL2/SDL_platform.h>

#include <chrono>
#include <cstdio>

#include "engine/core/log.h"
#include "engine/platform/clock.h"
#include "game/analytics/counters.h"
#include "game/analytics/tessel_config.h"

using namespace engine;

namespace analytics {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::UtcNow().time_since_epoch()).count();
}

namespace {
// Gives a zero-padded date such as "2024-03-07", ten characters plus the terminator, which fits
// the 16-byte buffer.
std::string DateText(LocalDay day) {
    const auto ymd = day.Ymd();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    return buf;
}
}  // namespace

int TesselMain::GetInt(const char* key, int fallback) const {
    auto v = _queue.Get(key);
    if (!v) return fallback;
    char* end = nullptr;
    const long n = std::strtol(v->c_str(), &end, 10);
    // The whole text must be a number: "12" gives 12, while "12x" and an empty value give the
    // fallback.
    return end && *end == '\0' && !v->empty() ? static_cast<int>(n) : fallback;
}

int TesselMain::SessionCount() {
    const TesselMain* client = Instance();
    return client ? client->_sessionCount : 0;
}

// Runs once; a later call returns at the first line and leaves the settings of the first call in
// force.
void TesselMain::Init(const std::filesystem::path& dataDir, AnalyticsSettings settings) {
    if (_initialized) return;
    _settings = std::move(settings);
    std::string error;
    _queue.set_maxQueued(_settings.maxQueued);
    if (!_queue.Open(dataDir, error))
        Log::Error("ANALYTICS: no record store in %s (%s); records are not kept", dataDir.string().c_str(), error.c_str());

    // The device's and the player's identity, made once.
    _deviceId = _queue.Get(keys::DeviceId).value_or("");
    if (_deviceId.empty()) {
        _deviceId = _queue.NewEventId();
        _queue.Set(keys::DeviceId, _deviceId);
    }
    _accountId = _queue.Get(keys::AccountId).value_or("");
    if (_accountId.empty()) {
        _accountId = _queue.NewEventId();
        _queue.Set(keys::AccountId, _accountId);
    }
    const int64_t now = NowMs();
    const LocalDay today = Clock::Today();
    // The three first-launch values are written together and later launches leave them alone,
    // because the install day and the retention day are counted from them.
    if (!_queue.Get(keys::CreateDate)) {
        _queue.Set(keys::CreateDate, std::to_string(now));
        _queue.Set(keys::FirstDate, DateText(today));
        _queue.Set(keys::FirstLoginDate, std::to_string(today.dayNumber));
    }
    // Parsed as 64 bits rather than through GetInt, since milliseconds since 1970 do not fit in an
    // int.
    _createDateMs = std::strtoll(_queue.Get(keys::CreateDate).value_or("0").c_str(), nullptr, 10);
    _installDay = _queue.Get(keys::FirstDate).value_or(DateText(today));
    // The stored count is of earlier launches, so the first launch gives 0 + 1 = 1.
    _sessionCount = GetInt(keys::SessionCount) + 1;
    _queue.Set(keys::SessionCount, std::to_string(_sessionCount));
    _abVariable = _queue.Get("AB_TESTING_VARIABLE").value_or("");
    _abValue = _queue.Get("AB_TESTING_VALUE").value_or("");
    _platform = SDL_GetPlatform();

    // Set before delivery starts, so that no answer arrives without a listener.
    _queue.SetAnswerListener([](const std::string& path, long status) {
        if (path == "/event-log") Log::Info("ATTRIBUTION: request answered %ld", status);
    });
    DeliverySettings delivery = _settings.delivery;
    delivery.baseUrl = _settings.host;
    if (!_settings.host.empty()) _queue.StartDelivery(delivery);
    // Must be set before the retention record below, because Queue drops records while this is
    // false.
    _initialized = true;

    // One retention record per local day played.
    const int firstDay = GetInt(keys::FirstLoginDate, today.dayNumber);
    // The fallback of -1 matches no present-day day number, so a first launch records day 0. With
    // a first day of 20000 and today 20003 the record says day 3, and a second launch on that day
    // adds none.
    if (GetInt(keys::LastRetentionDay, -1) != today.dayNumber) {
        DwhRetentionLog r;
        r.clientCreateDate = now;
        r.day = today.dayNumber - firstDay;
        r.localDate = DateText(today);
        Queue(r);
        _queue.Set(keys::LastRetentionDay, std::to_string(today.dayNumber));
    }
    application()->Get<PlayTimeCounter>().Init();
    _flushRoutine = Routines::Start(this, IEFlushResources());
}

Routine TesselMain::IEFlushResources() {
    for (;;) {
        co_await WaitForSecondsRealtime(5.f);
        application()->Get<ResourceCounter>().FlushCountMap();
    }
}

DwhHeader TesselMain::Header(int maxPassedLevel) const {
    DwhHeader h;
    h.abTestingValue = _abValue;
    h.abTestingVariable = _abVariable;
    h.accountId = _accountId;
    h.appVersion = _settings.appVersion;
    h.deviceId = _deviceId;
    h.gameId = _settings.gameId;
    h.gameName = _settings.gameName;
    h.installDay = _installDay;
    h.level = maxPassedLevel >= 0 ? maxPassedLevel : MaxPassedLevel();
    h.platform = _platform;
    // Without a stored first day the fallback is today, which gives retention day 0.
    h.retentionDay = Clock::Today().dayNumber - GetInt(keys::FirstLoginDate, Clock::Today().dayNumber);
    h.sdkVersion = _settings.sdkVersion;
    h.apiId = _settings.gameId;
    return h;
}

int TesselMain::MaxPassedLevel() const { return GetInt(keys::MaxLevel); }
int TesselMain::InterstitialCount() const { return GetInt(keys::InterstitialAdCount); }
int TesselMain::RewardCount() const { return GetInt(keys::RewardAdCount); }
int64_t TesselMain::CreateDateMs() const { return _createDateMs; }

// Changes both the members, which the next header reads, and the store, from which Init restores
// them at the next launch.
void TesselMain::SetAbTesting(std::string variable, std::string value) {
    _abVariable = std::move(variable);
    _abValue = std::move(value);
    _queue.Set("AB_TESTING_VARIABLE", _abVariable);
    _queue.Set("AB_TESTING_VALUE", _abValue);
}

void TesselMain::Queue(const DwhMessage& record, int maxPassedLevel) {
    if (!_initialized) return;
    // The header is built here, at queueing time, so a record keeps the level and A/B test of that
    // moment even if it is delivered much later.
    _queue.Enqueue(record.Path(), record.ToJson(Header(maxPassedLevel)));
}

void TesselMain::AdsLog(int maxPassedLevel, AdType type, std::string_view adWhere) {
    AdsLog(maxPassedLevel, DwhAdLog(type, adWhere, NowMs()));
}

void TesselMain::AdsLog(int maxPassedLevel, const DwhAdLog& record) {
    // Any type other than Reward is counted as an interstitial.
    const char* key = record.type == AdType::Reward ? keys::RewardAdCount : keys::InterstitialAdCount;
    _queue.Set(key, std::to_string(GetInt(key) + 1));
    Queue(record, maxPassedLevel);
}

void TesselMain::LevelLog(int maxPassedLevel, const DwhLevelLog& record) {
    // Stored before queueing, so with a negative maxPassedLevel this record's own header already
    // carries the level just passed.
    if (record.status == LevelStatus::Pass) _queue.Set(keys::MaxLevel, std::to_string(record.level));
    Queue(record, maxPassedLevel);
}

void TesselMain::FunnelLog(int maxPassedLevel, const DwhFunnelLog& record) { Queue(record, maxPassedLevel); }
void TesselMain::PropertyLog(int maxPassedLevel, const DwhPropertyLog& record) { Queue(record, maxPassedLevel); }
void TesselMain::ResourceLog(int maxPassedLevel, const DwhResourceLog& record) { Queue(record, maxPassedLevel); }
void TesselMain::SessionLog(int maxPassedLevel, const DwhSessionLog& record) { Queue(record, maxPassedLevel); }

void TesselMain::ActionLog(int maxPassedLevel, std::string_view action) {
    // The namespace is spelled out because this method's own name hides the free function that
    // returns the configuration.
    if (!analytics::ActionLog().fCoreAnalyticActionLogEnable) return;
    DwhFunnelLog r;
    r.clientCreateDate = NowMs();
    r.action = action;
    r.funnelName = "action";
    r.funnelDay = _installDay;
    Queue(r, maxPassedLevel);
}

void TesselMain::QueueEvent(std::string_view source, const std::string& name, const EventParams& params) {
    if (!_initialized) return;
    nlohmann::json j = DwhMessage::HeaderJson(Header(), NowMs());
    j["source"] = CutText(source, 20);
    j["name"] = CutText(name, 100);
    nlohmann::json p = nlohmann::json::object();
    // Keys that become equal once cut share one entry, and the later value replaces the earlier.
    for (const auto& [k, v] : params) p[CutText(k, 50)] = CutText(v, 200);
    j["params"] = std::move(p);
    _queue.Enqueue("/event-log", std::move(j));
}

void TesselMain::Stop() {
    // Raised before the flush, so resource counts that listeners add while stopping are flushed
    // too.
    onGameStop.Raise();
    application()->Get<ResourceCounter>().FlushCountMap();
}

// Repeated pauses raise one stop, and a continue is raised only after a stop, so listeners see the
// two events in pairs.
void TesselMain::OnApplicationPause(bool paused) {
    if (!_initialized) return;
    if (paused) {
        if (_stopped) return;
        _stopped = true;
        Stop();
    } else if (_stopped) {
        _stopped = false;
        onGameContinue.Raise();
    }
}

void TesselMain::OnApplicationQuit() {
    // An app that is paused and then quits has already had its stop, so no second one is raised.
    if (!_initialized || _stopped) return;
    _stopped = true;
    Stop();
}

void TesselMain::OnDestroy() {
    // The last stop runs while delivery is still on; the outbox's delivery is ended after
    // everything that may still add records.
    OnApplicationQuit();
    application()->Get<PlayTimeCounter>().Shutdown();
    _queue.StopDelivery();
}

TesselMain* TesselInit::Launch(const std::filesystem::path& dataDir, const AnalyticsSettings& settings) {
    // 1. The analytics client.
    TesselMain* client = CreateTesselMain(dataDir, settings);
    if (!client) return nullptr;
    // 2. The attribution service's answers: only their status is logged.
    // 3. The attribution service with its developer key and the app's package id; its
    //    events (and the ad revenue reported with them) go through the outbox.
    if (settings.attributionDevKey.size() != 22) {
        // A key of the wrong length turns off attribution only; the client is returned and keeps
        // logging.
        Log::Error("ATTRIBUTION: the developer key must have 22 characters; attribution stays off");
        return client;
    }
    // From here on OutboxEventSink lets events of the "attribution" source through.
    client->MarkAttributionStarted();
    Log::Info("ATTRIBUTION: started for %s, ad revenue reporting on", settings.packageId.c_str());
    return client;
}

bool TesselInit::AttributionStarted() {
    const TesselMain* client = TesselMain::Instance();
    return client && client->attributionStarted();
}

TesselMain* CreateTesselMain(const std::filesystem::path& dataDir, AnalyticsSettings settings) {
    TesselMain* client = TesselMain::Instance();
    if (!client) {
        Application* app = Application::Current();
        // The client lives in the application's persistent scene, so without a live application
        // none can be created and the caller gets null.
        if (!app) return nullptr;
        client = app->scenes().persistentScene().CreateObject("TesselMain")->AddComponent<TesselMain>();
    }
    client->Init(dataDir, std::move(settings));
    return client;
}

void OutboxEventSink::Send(const std::string& name, const EventParams& params) {
    // Only the "attribution" source waits for the attribution start; other sources need just an
    // initialized client, and events that come earlier are dropped, not held back.
    if (_source == "attribution" && !TesselInit::AttributionStarted()) return;
    if (TesselMain* client = TesselMain::Instance(); client && client->IsInitialized())
        client->QueueEvent(_source, name, params);
}

}  // namespace analytics
