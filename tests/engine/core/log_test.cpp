// The log from several threads: every line reaches the sink whole, one at a time.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/core/log.h"

using namespace engine;

TEST(Log, LinesFromSeveralThreadsReachTheSinkOneAtATime) {
    std::vector<std::string> lines;  // not thread-safe by itself: the log serialises
    Log::SetSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) Log::Info("TEST: thread %d line %d", t, i);
        });
    for (auto& t : threads) t.join();
    Log::SetSink({});
    ASSERT_EQ(lines.size(), 8000u);
    for (const auto& l : lines) EXPECT_EQ(l.rfind("TEST: thread ", 0), 0u);
}
