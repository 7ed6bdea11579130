/*
 * Turns analytics records into the JSON objects that are queued for sending. ToJson starts from
 * the common header and lets the record's own WriteFields write into the same object, with limited
 * texts passing through CutText on the way. The limits stand in two places, as numbers in the
 * WriteFields methods and as rows of the table that FieldLimits hands out, so a change to one has
 * to be made in the other as well. Exception records can also queue themselves on the client.
 */
#include "game/analytics/dwh_records.h"

#include "game/analytics/tessel_main.h"

namespace analytics {

const char* ToString(AdType t) { return t == AdType::Reward ? "Reward" : "Interstitial"; }
const char* ToString(LevelStatus s) { return s == LevelStatus::Pass ? "Pass" : "Fail"; }
const char* ToString(FlowType f) { return f == FlowType::Sink ? "Sink" : "Source"; }

namespace {
// Length of the UTF-8 sequence starting with byte c (1 for stray bytes).
size_t SeqLen(unsigned char c) {
    // The leading bits give the length: 0xC3 >> 5 is 0x6, so 2 bytes; 0xE2 >> 4 is 0xE, so 3; 0xF0
    // >> 3 is 0x1E, so 4. The result is at least 1 even for a stray continuation byte, which keeps
    // the loops in CountChars and CutText moving forward.
    if (c < 0x80) return 1;
    if ((c >> 5) == 0x6) return 2;
    if ((c >> 4) == 0xE) return 3;
    if ((c >> 3) == 0x1E) return 4;
    return 1;
}

// A text field without a row here, such as localDate, funnelDay or Message, is written at full
// length.
const FieldLimit kLimits[] = {
    {"/ads-log", "adWhere", 50},          {"/ads-log", "adPrecision", 20},    {"/ads-log", "adCountry", 2},
    {"/ads-log", "adNetwork", 20},        {"/ads-log", "adMediation", 20},    {"/level-log", "difficulty", 20},
    {"/funnel-log", "action", 200},       {"/funnel-log", "funnelName", 200}, {"/property-log", "pName", 50},
    {"/property-log", "pValue", 50},      {"/resource-log", "itemType", 50},  {"/resource-log", "itemId", 50},
    {"/resource-log", "currency", 50},    {"/session-log", "gameMode", 100},
};
const char* const kPaths[] = {"/ads-log",      "/level-log",     "/funnel-log",  "/property-log",
                              "/resource-log", "/retention-log", "/session-log", "/exception-log"};
}  // namespace

size_t CountChars(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); i += SeqLen(static_cast<unsigned char>(text[i]))) ++n;
    return n;
}

std::string CutText(std::string_view text, size_t limit) {
    size_t i = 0, n = 0;
    // Here i counts bytes and n counts characters. "aéb" with limit 2 moves i to 1 and then to 3,
    // so the first three bytes, "aé", are kept. A sequence broken off at the end of the text can
    // carry i past its size, hence the min below.
    while (i < text.size() && n < limit) {
        i += SeqLen(static_cast<unsigned char>(text[i]));
        ++n;
    }
    return std::string(text.substr(0, std::min(i, text.size())));
}

const FieldLimit* FieldLimits(size_t& count) {
    count = std::size(kLimits);
    return kLimits;
}
const char* const* EndpointPaths(size_t& count) {
    count = std::size(kPaths);
    return kPaths;
}

nlohmann::json DwhMessage::ToJson(const DwhHeader& h) const {
    // The header goes in first, so a record field with the same key replaces the header's value:
    // in a level record "level" is the level of the record, not the one from the header.
    nlohmann::json j = HeaderJson(h, clientCreateDate);
    WriteFields(j);
    return j;
}

nlohmann::json DwhMessage::HeaderJson(const DwhHeader& h, int64_t clientCreateDate) {
    nlohmann::json j = nlohmann::json::object();
    j["abTestingValue"] = h.abTestingValue;
    j["abTestingVariable"] = h.abTestingVariable;
    j["accountId"] = h.accountId;
    j["appVersion"] = h.appVersion;
    j["deviceId"] = h.deviceId;
    j["gameId"] = h.gameId;
    j["gameName"] = h.gameName;
    j["installDay"] = h.installDay;
    j["level"] = h.level;
    j["platform"] = h.platform;
    j["retentionDay"] = h.retentionDay;
    j["sdkVersion"] = h.sdkVersion;
    j["apiId"] = h.apiId;
    j["clientCreateDate"] = clientCreateDate;
    return j;
}

DwhAdLog::DwhAdLog(AdType t, std::string_view where, int64_t createDate) : type(t), adWhere(where) {
    clientCreateDate = createDate;
}

void DwhAdLog::WriteFields(nlohmann::json& j) const {
    j["type"] = ToString(type);
    j["adWhere"] = CutText(adWhere, 50);
    j["adPrecision"] = CutText(adPrecision, 20);
    j["adCountry"] = CutText(adCountry, 2);
    j["adRev"] = adRev;
    j["adNetwork"] = CutText(adNetwork, 20);
    j["adMediation"] = CutText(adMediation, 20);
}

void DwhLevelLog::WriteFields(nlohmann::json& j) const {
    j["level"] = level;
    j["duration"] = duration;
    j["wave"] = wave;
    j["difficulty"] = CutText(difficulty, 20);
    j["status"] = ToString(status);
}

void DwhFunnelLog::WriteFields(nlohmann::json& j) const {
    j["action"] = CutText(action, 200);
    j["funnelName"] = CutText(funnelName, 200);
    j["priority"] = priority;
    j["funnelDay"] = funnelDay;
}

void DwhPropertyLog::WriteFields(nlohmann::json& j) const {
    j["pName"] = CutText(pName, 50);
    j["pValue"] = CutText(pValue, 50);
    j["priority"] = priority;
}

void DwhResourceLog::WriteFields(nlohmann::json& j) const {
    j["flowType"] = ToString(flowType);
    j["itemType"] = CutText(itemType, 50);
    j["itemId"] = CutText(itemId, 50);
    j["currency"] = CutText(currency, 50);
    j["amount"] = amount;
}

void DwhRetentionLog::WriteFields(nlohmann::json& j) const {
    j["day"] = day;
    j["localDate"] = localDate;
}

// The session number is read when the record is made, not when it is sent. The other constructor
// takes the number from its caller, with the mode as first argument.
DwhSessionLog::DwhSessionLog(int sessionTimeSeconds, std::string_view mode, int64_t createDate)
    : gameMode(mode), sessionId(TesselMain::SessionCount()), sessionTime(sessionTimeSeconds) {
    clientCreateDate = createDate;
}
DwhSessionLog::DwhSessionLog(std::string_view mode, int session, int sessionTimeSeconds, int64_t createDate)
    : gameMode(mode), sessionId(session), sessionTime(sessionTimeSeconds) {
    clientCreateDate = createDate;
}

void DwhSessionLog::WriteFields(nlohmann::json& j) const {
    j["gameMode"] = CutText(gameMode, 100);
    j["sessionId"] = sessionId;
    j["sessionTime"] = sessionTime;
}

DwhExceptionLog::DwhExceptionLog(std::string message, int64_t createDate) : Message(std::move(message)) {
    clientCreateDate = createDate;
}

void DwhExceptionLog::WriteFields(nlohmann::json& j) const { j["Message"] = Message; }

void DwhExceptionLog::Send() const {
    // Without a client instance the record is not queued and nothing reports it.
    if (TesselMain* client = TesselMain::Instance()) client->Queue(*this);
}

}  // namespace analytics
