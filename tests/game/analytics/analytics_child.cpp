// A game stand-in for the crash tests: queues N numbered records into DIR's outbox
// (announcing "queued" on stdout), then delivers to URL as the player of AUTHORIZATION
// (the header), one record a batch, until killed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "game/analytics/record_queue.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: ft_analytics_child DIR URL N AUTHORIZATION\n");
        return 2;
    }
    analytics::RecordQueue queue;
    std::string error;
    if (!queue.Open(argv[1], error)) {
        std::fprintf(stderr, "child: %s\n", error.c_str());
        return 1;
    }
    const int n = std::atoi(argv[3]);
    for (int i = 0; i < n; ++i) queue.Enqueue("/level-log", {{"level", i}, {"duration", 1}, {"wave", 0}, {"status", "Pass"}});
    std::printf("queued\n");
    std::fflush(stdout);
    analytics::DeliverySettings s;
    s.baseUrl = argv[2];
    s.batchSize = 1;
    s.firstBackoffSeconds = 0.05;
    s.maxBackoffSeconds = 0.2;
    queue.SetAuthorization(argv[4]);
    queue.StartDelivery(s);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
