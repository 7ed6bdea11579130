/*
 * Runs clean-up passes: a pass prunes players, then analytics records, and hands the counts and
 * any error text to the report callback. One background thread alternates RunOnce with a timed
 * wait until _stop is set. The mutex guards _stop alone and is released during a pass.
 */
#include "server/core/retention.h"

#include <chrono>

namespace ftserver {

RetentionTask::RetentionTask(PlayerPruner players, AnalyticsSink* analytics, const ServiceClock& clock, RetentionConfig config,
                             std::function<void(const RetentionPass&)> report)
    : _players(std::move(players)), _analytics(analytics), _clock(clock), _config(config), _report(std::move(report)) {}

// The thread uses this object's members, and destroying a joinable std::thread ends the process,
// so it is joined first.
RetentionTask::~RetentionTask() { Stop(); }

RetentionPass RetentionTask::RunOnce() {
    RetentionPass pass;
    const int64_t now = _clock.NowMs();
    auto note = [&](const std::exception& e) {
        if (!pass.error.empty()) pass.error += "; ";
        pass.error += e.what();
    };
    // With a 30-day limit and 180-day sessions the cut is now plus 150 days: a session ending
    // sooner began over 30 days ago.
    if (_config.playersNotSeenMs > 0 && _players) {
        try {
            // A sign-in sets the session's end; one that ends before this was signed in before the cut.
            pass.players = _players(now - _config.playersNotSeenMs + _config.sessionTtlMs);
        } catch (const std::exception& e) {
            note(e);
        }
    }
    // Even with nothing to remove, a pass forgets old quota hours and deduplication ids.
    if (_analytics) {
        try {
            pass.records = _analytics->Prune(now, _config.analytics);
        } catch (const std::exception& e) {
            note(e);
        }
    }
    if (_report) _report(pass);
    return pass;
}

void RetentionTask::Start() {
    if (_thread.joinable() || (!_config.any() && !_analytics)) return;
    _thread = std::thread([this] {
        std::unique_lock lock(_mutex);
        while (!_stop) {
            lock.unlock();
            RunOnce();
            lock.lock();
            // The predicate is tested before waiting, so a stop set during the pass ends the loop
            // without another interval.
            _wake.wait_for(lock, std::chrono::milliseconds(_config.intervalMs), [this] { return _stop; });
        }
    });
}

void RetentionTask::Stop() {
    {
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    _wake.notify_all();
    if (_thread.joinable()) _thread.join();
}

}  // namespace ftserver
