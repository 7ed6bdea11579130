/*
 * Counts requests, refusals and store timings in memory and renders them, with process, service
 * and store figures, as Prometheus text. Record, Refused and StoreLatency add to the tallies as
 * events happen; Text reads them back on each scrape, passing every latency tally through
 * Histogram. One mutex guards the request, latency, refusal and store-timing tallies, so these
 * methods may be called from several threads. Process memory, descriptors and the store's own
 * figures are not tallied but fetched anew for each scrape.
 */
#include "server/http/metrics.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "server/http/build_info.h"

namespace ftserver {

namespace {
// Buckets are cumulative, as the Prometheus format wants: a time counts in each bucket whose bound
// it does not exceed. Were the bounds 0.025, 0.05 and 0.1, a time of 0.03 would raise the last
// two. A time above the largest bound raises none and shows only in the caller's count.
void Add(std::array<uint64_t, 11>& buckets, const std::array<double, 11>& bounds, double seconds) {
    for (size_t i = 0; i < bounds.size(); ++i)
        if (seconds <= bounds[i]) ++buckets[i];
}

// Resident memory and open descriptors of this process, from /proc (Linux; 0 elsewhere).
void ProcessFigures(double& residentBytes, int& openFds) {
    residentBytes = 0;
    openFds = 0;
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        // The second number in statm is resident memory in pages, hence the page size: 2560 pages
        // of 4096 bytes give 10485760. If fewer than two numbers parse, the figure stays 0.
        if (std::fscanf(f, "%ld %ld", &pages, &resident) == 2) residentBytes = static_cast<double>(resident) * sysconf(_SC_PAGESIZE);
        std::fclose(f);
    }
    std::error_code ec;
    // The error_code overloads keep a failed open or step from throwing; the loop then ends with
    // what it has counted. The count includes the descriptor that the listing itself holds open.
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++openFds;
}
}  // namespace

// Status is part of the request counter's key but not of the latency key, so one histogram mixes
// the times of successes and failures on a route. Each distinct route string starts a series of
// its own.
void Metrics::Record(const std::string& method, const std::string& route, int status, double seconds) {
    std::lock_guard lock(_mutex);
    ++_requests[{method, route, status}];
    Latency& l = _latency[{method, route}];
    Add(l.buckets, Bounds, seconds);
    ++l.count;
    l.sum += seconds;
}

void Metrics::Refused(const std::string& reason) {
    std::lock_guard lock(_mutex);
    ++_refused[reason];
}

void Metrics::StoreLatency(double seconds) {
    std::lock_guard lock(_mutex);
    Add(_store.buckets, Bounds, seconds);
    ++_store.count;
    _store.sum += seconds;
}

// Takes no lock: the caller holds _mutex while `l` is read. `labels` is either empty or ready-made
// pairs such as method="GET", copied as they stand.
void Metrics::Histogram(std::string& out, const char* name, const std::string& labels, const Latency& l) {
    char line[512];
    // The comma is needed only when `le` follows other labels: {method="GET",le="0.1"} against
    // {le="0.1"}.
    const std::string sep = labels.empty() ? "" : ",";
    for (size_t i = 0; i < Bounds.size(); ++i) {
        std::snprintf(line, sizeof line, "%s_bucket{%s%sle=\"%g\"} %llu\n", name, labels.c_str(), sep.c_str(), Bounds[i],
                      static_cast<unsigned long long>(l.buckets[i]));
        out += line;
    }
    // Sum and count carry no `le`, so without labels the braces go too.
    const std::string braces = labels.empty() ? "" : "{" + labels + "}";
    // The +Inf bucket is printed from the total count, which takes in times beyond the last bound
    // and so equals the _count line.
    std::snprintf(line, sizeof line, "%s_bucket{%s%sle=\"+Inf\"} %llu\n%s_sum%s %.6f\n%s_count%s %llu\n", name, labels.c_str(),
                  sep.c_str(), static_cast<unsigned long long>(l.count), name, braces.c_str(), l.sum, name, braces.c_str(),
                  static_cast<unsigned long long>(l.count));
    out += line;
}

std::string Metrics::Text(Store& store, const Gauges& gauges, const ServiceCounters& service) {
    std::string out;
    char line[1024];
    std::snprintf(line, sizeof line,
                  "# HELP fruittank_build_info The running build.\n# TYPE fruittank_build_info gauge\n"
                  "fruittank_build_info{version=\"%s\",commit=\"%s\"} 1\n",
                  ServerVersion(), ServerCommit());
    out += line;
    double resident = 0;
    int fds = 0;
    ProcessFigures(resident, fds);
    std::snprintf(line, sizeof line,
                  "# HELP fruittank_process_resident_bytes Resident memory.\n# TYPE fruittank_process_resident_bytes gauge\n"
                  "fruittank_process_resident_bytes %.0f\n"
                  "# HELP fruittank_process_open_fds Open file descriptors.\n# TYPE fruittank_process_open_fds gauge\n"
                  "fruittank_process_open_fds %d\n"
                  "# HELP fruittank_requests_in_flight Requests read and not yet answered.\n"
                  "# TYPE fruittank_requests_in_flight gauge\nfruittank_requests_in_flight %d\n"
                  "# HELP fruittank_connections Open client connections.\n# TYPE fruittank_connections gauge\n"
                  "fruittank_connections %d\n",
                  resident, fds, gauges.inFlight, gauges.connections);
    out += line;
    out += "# HELP fruittank_requests_total Requests answered, by method, route and status.\n";
    out += "# TYPE fruittank_requests_total counter\n";
    // Taken before the first tally is read, since Record, Refused and StoreLatency change them
    // from other threads. Histogram relies on it below.
    std::lock_guard lock(_mutex);
    for (const auto& [key, n] : _requests) {
        std::snprintf(line, sizeof line, "fruittank_requests_total{method=\"%s\",route=\"%s\",status=\"%d\"} %llu\n",
                      std::get<0>(key).c_str(), std::get<1>(key).c_str(), std::get<2>(key), static_cast<unsigned long long>(n));
        out += line;
    }
    out += "# HELP fruittank_request_seconds Time to answer, by method and route.\n";
    out += "# TYPE fruittank_request_seconds histogram\n";
    for (const auto& [key, l] : _latency)
        Histogram(out, "fruittank_request_seconds", "method=\"" + key.first + "\",route=\"" + key.second + "\"", l);
    out += "# HELP fruittank_store_seconds Time past the HTTP layer: the service and its store calls; readiness probes.\n";
    out += "# TYPE fruittank_store_seconds histogram\n";
    Histogram(out, "fruittank_store_seconds", "", _store);
    out += "# HELP fruittank_refused_total Clients turned away by a limit, by limit.\n";
    out += "# TYPE fruittank_refused_total counter\n";
    for (const auto& [reason, n] : _refused)
        out += "fruittank_refused_total{limit=\"" + reason + "\"} " + std::to_string(n) + "\n";
    out += "# HELP fruittank_store_errors_total Requests that found the store unavailable.\n";
    out += "# TYPE fruittank_store_errors_total counter\n";
    out += "fruittank_store_errors_total " + std::to_string(_storeErrors.load()) + "\n";
    out += "# HELP fruittank_implausible_scores_total Posts refused by a board's plausibility limits.\n";
    out += "# TYPE fruittank_implausible_scores_total counter\n";
    out += "fruittank_implausible_scores_total " + std::to_string(service.implausibleScores) + "\n";
    StoreStats stats;
    bool up = true;
    // An unavailable store must not fail the scrape: the other figures are still returned, with
    // fruittank_store_up at 0. Other exceptions pass to the caller.
    try {
        stats = store.Stats();
    } catch (const StoreUnavailable&) {
        up = false;
    }
    out += "# HELP fruittank_store_up 1 when the store answered this scrape.\n# TYPE fruittank_store_up gauge\n";
    out += std::string("fruittank_store_up ") + (up ? "1" : "0") + "\n";
    // Left out, not printed as 0, when the store is down, so that an outage does not read as a
    // store with no players or boards.
    if (up) {
        out += "# HELP fruittank_players Players known to the store.\n# TYPE fruittank_players gauge\n";
        out += "fruittank_players " + std::to_string(stats.players) + "\n";
        out += "# HELP fruittank_boards Live board periods.\n# TYPE fruittank_boards gauge\n";
        out += "fruittank_boards " + std::to_string(stats.boards) + "\n";
    }
    return out;
}

}  // namespace ftserver
