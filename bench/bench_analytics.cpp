// The analytics outbox. (1) Main-thread cost of making one ad record (header and
// fields as JSON) and committing it to the outbox, against one plain SQLite commit of
// the same row into the same kind of table (WAL, synchronous=NORMAL), alternating
// rounds; the ratio of the medians is the figure to watch (goal <= 1.5). (2) Records
// delivered per second from the outbox to fruittank-server on loopback (batches of 50,
// stored in the server's SQLite file).
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_smoke.h"
#include "game/analytics/dwh_records.h"
#include "game/analytics/record_queue.h"
#include "server/core/analytics_store.h"
#include "server/core/clock.h"
#include "server/core/service.h"
#include "server/core/sqlite_store.h"
#include "server/http/http_service.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Takes its samples by value, so sorting leaves the caller's order alone. An even count yields the
// upper of the two middle values (index 2 of 4), and no samples yield 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
// p is a fraction, not a percentage: 0.99 of 20000 samples reads index 19800 of the sorted copy.
// The clamp to the last index keeps p = 1 inside the vector.
double Pct(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * v.size()))];
}

analytics::DwhHeader BenchHeader() {
    analytics::DwhHeader h;
    h.accountId = "5cf679a64358fb474cfea31cf43f53b9";
    h.deviceId = "f2b5f51ad6038967a259cbdead66c506";
    h.appVersion = "1.0.0";
    h.gameId = h.apiId = "fruittank";
    h.gameName = "FruitTank";
    h.installDay = "2026-12-24";
    h.platform = "Linux";
    h.sdkVersion = "1.0.0";
    return h;
}

}  // namespace

// The enqueue phase fills the queue that the delivery phase then drains. Delivery starts only
// after the last enqueue sample is taken, so sending does not compete with the timed commits.
int main(int argc, char** argv) {
    const bool smoke = bench::SmokeMode(argc, argv);
    // The process id keeps runs at the same time out of each other's databases; the removal below
    // clears what an earlier process with the same id may have left.
    const fs::path dir = fs::temp_directory_path() / ("bench_analytics_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "ours");
    fs::create_directories(dir / "bare");
    fs::create_directories(dir / "server");

    analytics::RecordQueue queue;
    std::string error;
    if (!queue.Open(dir / "ours", error)) {
        std::fprintf(stderr, "bench_analytics: %s\n", error.c_str());
        return 1;
    }
    // A full run enqueues 10 * 2000 = 20000 records before anything is delivered, far below this
    // limit.
    queue.set_maxQueued(1000000);
    const analytics::DwhHeader header = BenchHeader();

    // The anchor: the same table, the same row (a ready JSON body and an id), one commit.
    sqlite3* bare = nullptr;
    sqlite3_open((dir / "bare" / "bare.db").string().c_str(), &bare);
    sqlite3_exec(bare,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 "CREATE TABLE outbox(id INTEGER PRIMARY KEY AUTOINCREMENT, event_id TEXT NOT NULL UNIQUE,"
                 " path TEXT NOT NULL, body TEXT NOT NULL);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    // Prepared once, so the anchor's samples hold no SQL parsing.
    sqlite3_prepare_v2(bare, "INSERT INTO outbox(event_id, path, body) VALUES(?, ?, ?)", -1, &insert, nullptr);
    analytics::DwhAdLog sample(analytics::AdType::Reward, "RW_Revive", 1798096463126);
    sample.adCountry = "VN";
    nlohmann::json sampleJson = sample.ToJson(header);
    sampleJson["eventId"] = queue.NewEventId();
    // Serialised once, ahead of the timed loop: the anchor pays for the commit and not for any
    // JSON work.
    const std::string sampleBody = sampleJson.dump();

    const int kRounds = smoke ? 2 : 10, kPerRound = smoke ? 200 : 2000;
    std::vector<double> ours, anchor;
    int64_t n = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kPerRound; ++i) {
            // The clock starts before the record is built, so construction, JSON and enqueue all
            // fall inside the sample.
            const auto t0 = Clock::now();
            analytics::DwhAdLog r(analytics::AdType::Reward, "RW_Revive", 1798096463126 + i);
            r.adCountry = "VNM";
            queue.Enqueue(r.Path(), r.ToJson(header));
            ours.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        for (int i = 0; i < kPerRound; ++i) {
            // n runs on across rounds because event_id is UNIQUE; starting again at 1 in round two
            // would make the insert fail. The string is built before the clock starts.
            const std::string id = std::to_string(++n);
            const auto t0 = Clock::now();
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            // SQLITE_STATIC makes no copy, so id and sampleBody must stay alive until the step
            // below is done.
            sqlite3_reset(insert);
            sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, "/ads-log", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, sampleBody.c_str(), static_cast<int>(sampleBody.size()), SQLITE_STATIC);
            // No transaction is open, so this single step both inserts the row and commits it.
            sqlite3_step(insert);
            anchor.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    }
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(insert);
    sqlite3_close(bare);
    std::printf("analytics_enqueue_ours p50_us %.2f p99_us %.2f (make the record, JSON, commit)\n", Median(ours),
                Pct(ours, 0.99));
    std::printf("analytics_enqueue_bare p50_us %.2f p99_us %.2f (one commit of the same row)\n", Median(anchor),
                Pct(anchor, 0.99));

    // Delivery to the real service on loopback.
    const size_t queued = queue.queued();
    ftserver::SqliteStore store(dir / "server");
    ftserver::SystemServiceClock clock;
    ftserver::LeaderboardService service(store, clock);
    ftserver::AnalyticsStore events(dir / "server");
    ftserver::RemoteConfigFile config;
    ftserver::HttpConfig hc;
    // Port 0 lets the system pick a free port, so the base URL can be built only after Start.
    hc.port = 0;
    hc.threads = 4;
    hc.logRequests = false;
    hc.perAddressPerSecond = 0;
    hc.perPlayerPerSecond = 0;
    hc.analyticsQuotaPerHour = 0;  // one player sends the whole queue
    ftserver::HttpService http(service, hc);
    // The server is handed pointers, so events and config are declared before http and outlive it.
    http.SetAnalytics(&events, &config);
    if (!http.Start(error)) {
        std::fprintf(stderr, "bench_analytics: %s\n", error.c_str());
        return 1;
    }
    analytics::DeliverySettings ds;
    ds.baseUrl = "http://127.0.0.1:" + std::to_string(http.port());
    // Set before delivery starts, so that the first batch can already carry the token.
    queue.SetAuthorization("Bearer " + service.SignInNew().sessionToken);
    const auto t0 = Clock::now();
    queue.StartDelivery(ds);
    // Delivery that stalls is a phase without work, not a bench that never ends.
    while (queue.queued() > 0 && Clock::now() - t0 < std::chrono::seconds(120))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // The sender stops before the server it talks to.
    queue.StopDelivery();
    http.Stop();
    std::printf("analytics_delivered records %zu stored %lld seconds %.2f records_per_s %.0f\n", queued,
                static_cast<long long>(events.Count("/ads-log")), seconds, queued / seconds);
    std::printf("analytics_enqueue_ratio %.2f   (goal <= 1.5)\n", Median(ours) / Median(anchor));
    // Delivery passes only if the server stored exactly as many records as were queued; 19999 of
    // 20000 fails the run. This reads the server's store, so it comes before the directory is
    // removed.
    const bool idle = bench::NoWork(queued == 0, "queueing") ||
                      bench::NoWork(events.Count("/ads-log") != static_cast<int64_t>(queued), "delivery");
    fs::remove_all(dir);
    return idle ? 1 : 0;
}
