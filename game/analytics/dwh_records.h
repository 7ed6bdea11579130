#pragma once
// The analytics records: one kind per endpoint of the analytics service, each a JSON
// body with the common header (`DwhMessage`) and its own fields. Limited texts are
// cut to their limit in characters (UTF-8 code points, the first ones kept).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace analytics {

enum class AdType { Interstitial = 0, Reward = 1 };
enum class LevelStatus { Fail = 0, Pass = 1 };
enum class FlowType { Source = 0, Sink = 1 };
const char* ToString(AdType t);
const char* ToString(LevelStatus s);
const char* ToString(FlowType f);

/// `text` cut to at most `limit` characters; never splits a character.
std::string CutText(std::string_view text, size_t limit);
/// Characters (code points) of a UTF-8 text.
size_t CountChars(std::string_view text);

/// Header values the client fills from its device and player data.
struct DwhHeader {
    std::string abTestingValue, abTestingVariable, accountId, appVersion, deviceId, gameId, gameName, installDay;
    int level = 0;
    std::string platform;
    int retentionDay = 0;
    std::string sdkVersion, apiId;
};

/// The base of every record. `clientCreateDate` (ms) is given by whoever makes it.
struct DwhMessage {
    int64_t clientCreateDate = 0;
    virtual ~DwhMessage() = default;
    /// The endpoint path ("/ads-log").
    virtual const char* Path() const = 0;
    /// The record's own fields, in order.
    virtual void WriteFields(nlohmann::json& out) const = 0;
    /// Header and fields as sent.
    nlohmann::json ToJson(const DwhHeader& header) const;
    /// The common header alone, as every record starts.
    static nlohmann::json HeaderJson(const DwhHeader& header, int64_t clientCreateDate);
};

struct DwhAdLog final : DwhMessage {
    AdType type = AdType::Interstitial;
    std::string adWhere, adPrecision, adCountry;
    double adRev = 0;
    std::string adNetwork, adMediation;
    DwhAdLog() = default;
    /// The short form: only type and placement.
    DwhAdLog(AdType t, std::string_view where, int64_t createDate);
    const char* Path() const override { return "/ads-log"; }
    void WriteFields(nlohmann::json& out) const override;
};

struct DwhLevelLog final : DwhMessage {
    int level = 0, duration = 0, wave = 0;
    std::string difficulty;
    LevelStatus status = LevelStatus::Fail;
    const char* Path() const override { return "/level-log"; }
    void WriteFields(nlohmann::json& out) const override;
};

struct DwhFunnelLog final : DwhMessage {
    std::string action, funnelName;
    int priority = 0;
    std::string funnelDay;
    const char* Path() const override { return "/funnel-log"; }
    void WriteFields(nlohmann::json& out) const override;
};

struct DwhPropertyLog final : DwhMessage {
    std::string pName, pValue;
    int priority = 0;
    const char* Path() const override { return "/property-log"; }
    void WriteFields(nlohmann::json& out) const override;
};

struct DwhResourceLog final : DwhMessage {
    FlowType flowType = FlowType::Source;
    std::string itemType, itemId, currency;
    int64_t amount = 0;
    const char* Path() const override { return "/resource-log"; }
    void WriteFields(nlohmann::json& out) const override;
};

struct DwhRetentionLog final : DwhMessage {
    int day = 0;
    std::string localDate;
    const char* Path() const override { return "/retention-log"; }
    void WriteFields(nlohmann::json& out) const override;
};

struct DwhSessionLog final : DwhMessage {
    std::string gameMode;
    int sessionId = 0;
    int sessionTime = 0;  // seconds
    /// sessionId from the client's session counter.
    DwhSessionLog(int sessionTimeSeconds, std::string_view mode, int64_t createDate);
    DwhSessionLog(std::string_view mode, int session, int sessionTimeSeconds, int64_t createDate);
    const char* Path() const override { return "/session-log"; }
    void WriteFields(nlohmann::json& out) const override;
};

struct DwhExceptionLog final : DwhMessage {
    std::string Message;
    DwhExceptionLog(std::string message, int64_t createDate);
    const char* Path() const override { return "/exception-log"; }
    void WriteFields(nlohmann::json& out) const override;
    /// Queues the record for "/exception-log" on the client (5 s per attempt).
    void Send() const;
};

/// The text limits of every record kind, by endpoint path and field (0: no limit);
/// the service checks against the same table.
struct FieldLimit {
    const char* path;
    const char* field;
    size_t limit;
};
const FieldLimit* FieldLimits(size_t& count);
/// The eight endpoint paths.
const char* const* EndpointPaths(size_t& count);

}  // namespace analytics
