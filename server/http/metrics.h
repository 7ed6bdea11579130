#pragma once
// Counters for /metrics, in the Prometheus text format. Cheap enough to touch on every
// request: one mutex, small maps keyed by route.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "server/core/service.h"
#include "server/core/store.h"

namespace ftserver {

class Metrics {
public:
    void Record(const std::string& method, const std::string& route, int status, double seconds);
    void StoreError() { ++_storeErrors; }
    /// A client turned away by a limit ("rate_limited", "header_bytes", ...).
    void Refused(const std::string& reason);
    /// Time of one store operation (readiness probe, a request's store work).
    void StoreLatency(double seconds);
    struct Gauges {
        int inFlight = 0, connections = 0;
    };
    /// The whole exposition; players and boards come from the store at scrape time.
    std::string Text(Store& store, const Gauges& gauges, const ServiceCounters& service);

private:
    static constexpr std::array<double, 11> Bounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1};
    struct Latency {
        std::array<uint64_t, Bounds.size()> buckets{};
        uint64_t count = 0;
        double sum = 0;
    };
    std::mutex _mutex;
    static void Histogram(std::string& out, const char* name, const std::string& labels, const Latency& l);
    std::map<std::tuple<std::string, std::string, int>, uint64_t> _requests;  // method, route, status
    std::map<std::pair<std::string, std::string>, Latency> _latency;          // method, route
    std::map<std::string, uint64_t> _refused;
    Latency _store;
    std::atomic<uint64_t> _storeErrors{0};
};

}  // namespace ftserver
