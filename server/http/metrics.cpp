#include "server/http/metrics.h"

#include <cstdio>

namespace ftserver {

void Metrics::Record(const std::string& route, int status, double seconds) {
    std::lock_guard lock(_mutex);
    ++_requests[{route, status}];
    Latency& l = _latency[route];
    for (size_t i = 0; i < Bounds.size(); ++i)
        if (seconds <= Bounds[i]) ++l.buckets[i];
    ++l.count;
    l.sum += seconds;
}

std::string Metrics::Text(Store& store, const ServiceCounters& service) {
    std::string out;
    char line[512];
    out += "# HELP fruittank_requests_total Requests answered, by route and status.\n";
    out += "# TYPE fruittank_requests_total counter\n";
    std::lock_guard lock(_mutex);
    for (const auto& [key, n] : _requests) {
        std::snprintf(line, sizeof line, "fruittank_requests_total{route=\"%s\",status=\"%d\"} %llu\n", key.first.c_str(),
                      key.second, static_cast<unsigned long long>(n));
        out += line;
    }
    out += "# HELP fruittank_request_seconds Time to answer, by route.\n";
    out += "# TYPE fruittank_request_seconds histogram\n";
    for (const auto& [route, l] : _latency) {
        for (size_t i = 0; i < Bounds.size(); ++i) {
            std::snprintf(line, sizeof line, "fruittank_request_seconds_bucket{route=\"%s\",le=\"%g\"} %llu\n", route.c_str(),
                          Bounds[i], static_cast<unsigned long long>(l.buckets[i]));
            out += line;
        }
        std::snprintf(line, sizeof line,
                      "fruittank_request_seconds_bucket{route=\"%s\",le=\"+Inf\"} %llu\n"
                      "fruittank_request_seconds_sum{route=\"%s\"} %.6f\n"
                      "fruittank_request_seconds_count{route=\"%s\"} %llu\n",
                      route.c_str(), static_cast<unsigned long long>(l.count), route.c_str(), l.sum, route.c_str(),
                      static_cast<unsigned long long>(l.count));
        out += line;
    }
    out += "# HELP fruittank_store_errors_total Requests that found the store unavailable.\n";
    out += "# TYPE fruittank_store_errors_total counter\n";
    out += "fruittank_store_errors_total " + std::to_string(_storeErrors.load()) + "\n";
    out += "# HELP fruittank_implausible_scores_total Posts refused by a board's plausibility limits.\n";
    out += "# TYPE fruittank_implausible_scores_total counter\n";
    out += "fruittank_implausible_scores_total " + std::to_string(service.implausibleScores) + "\n";
    StoreStats stats;
    bool up = true;
    try {
        stats = store.Stats();
    } catch (const StoreUnavailable&) {
        up = false;
    }
    out += "# HELP fruittank_store_up 1 when the store answered this scrape.\n# TYPE fruittank_store_up gauge\n";
    out += std::string("fruittank_store_up ") + (up ? "1" : "0") + "\n";
    if (up) {
        out += "# HELP fruittank_players Players known to the store.\n# TYPE fruittank_players gauge\n";
        out += "fruittank_players " + std::to_string(stats.players) + "\n";
        out += "# HELP fruittank_boards Live board periods.\n# TYPE fruittank_boards gauge\n";
        out += "fruittank_boards " + std::to_string(stats.boards) + "\n";
    }
    return out;
}

}  // namespace ftserver
