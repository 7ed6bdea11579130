/*
 * Gathers play time and resource flows and hands them to the analytics client as log entries. Play
 * time is measured from a start mark to each game stop, and the mark moves on every stop and
 * continue. Resource amounts are summed per key under a mutex until a flush turns each sum into
 * one entry.
 */
#include "game/analytics/counters.h"

#include <vector>

#include "engine/platform/clock.h"
#include "game/analytics/tessel_main.h"

namespace analytics {

namespace {
int64_t NowSeconds() { return NowMs() / 1000; }
}  // namespace

void PlayTimeCounter::Init() {
    startTime = SessionStartTime = NowSeconds();
    TesselMain* client = TesselMain::Instance();
    if (!client) return;
    // Drops the listeners of an earlier Init; otherwise each stop would be saved twice.
    Shutdown();
    // The handlers capture this, so Shutdown has to run before the counter is destroyed.
    _stop = client->onGameStop.Add([this] { SaveTotalTime(); });
    _continue = client->onGameContinue.Add([this] { startTime = NowSeconds(); });
}

void PlayTimeCounter::SaveTotalTime() {
    TesselMain* client = TesselMain::Instance();
    if (!client) return;
    const int64_t now = NowMs();
    // Whole seconds: a start mark of 1000 and a stop at 1090500 ms give 90. A clock that reads
    // earlier than the mark gives 0.
    const int64_t seconds = std::max<int64_t>(0, now / 1000 - startTime);
    // Committed to the outbox now; the delivery thread sends it.
    client->Queue(DwhSessionLog(static_cast<int>(seconds), TotalTimeKey, now));
    startTime = now / 1000;  // a second stop without a continue counts nothing twice
}

void PlayTimeCounter::Shutdown() {
    if (TesselMain* client = TesselMain::Instance()) {
        if (_stop) client->onGameStop.Remove(_stop);
        if (_continue) client->onGameContinue.Remove(_continue);
    }
    _stop = _continue = 0;
}

void ResourceCounter::Summarize(FlowType flowType, std::string_view itemType, std::string_view itemId,
                                std::string_view currency, int64_t amount) {
    Key key{flowType, std::string(itemType), std::string(itemId), std::string(currency)};
    std::lock_guard lock(_mutex);
    // A new key starts from 0, so amounts of 5 and 7 under the same four fields leave 12.
    _countMap[std::move(key)] += amount;
}

void ResourceCounter::FlushCountMap() {
    // Take the sums out under the lock; queue them outside it.
    std::map<Key, int64_t> taken;
    {
        std::lock_guard lock(_mutex);
        // The swap leaves an empty map behind, so Summarize can go on counting while these sums
        // are queued.
        taken.swap(_countMap);
    }
    if (taken.empty()) return;
    TesselMain* client = TesselMain::Instance();
    if (!client) return;
    // Read once, so all entries of one flush carry the same time.
    const int64_t now = NowMs();
    for (const auto& [key, sum] : taken) {
        DwhResourceLog r;
        r.clientCreateDate = now;
        r.flowType = key.flowType;
        r.itemType = key.itemType;
        r.itemId = key.itemId;
        r.currency = key.currency;
        r.amount = sum;
        client->ResourceLog(-1, r);
    }
}

size_t ResourceCounter::Size() const {
    std::lock_guard lock(_mutex);
    return _countMap.size();
}

void ResourceCounter::Clear() {
    std::lock_guard lock(_mutex);
    _countMap.clear();
}

}  // namespace analytics
