#include "engine/core/log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace engine {
namespace {
struct LogState {
    // Worker threads (deliveries, checkpoints) log too: one line at a time, and a sink
    // never runs on two threads at once. Recursive: a sink may log.
    std::recursive_mutex mutex;
    bool enabled = true;
    LogLevel minLevel = LogLevel::Info;
    std::function<void(LogLevel, const std::string&)> sink;
};
// Process-wide on purpose: one sink for the process, so lines from every application
// (and from threads outside any) land in the same place.
LogState& State() {
    static LogState state;
    return state;
}
void Write(LogLevel level, const char* fmt, va_list args) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.enabled || static_cast<int>(level) < static_cast<int>(s.minLevel)) return;
    char buffer[2048];
    vsnprintf(buffer, sizeof buffer, fmt, args);
    if (s.sink) {
        s.sink(level, buffer);
        return;
    }
    const char* prefix = level == LogLevel::Error ? "ERROR " : level == LogLevel::Warning ? "WARN  " : "INFO  ";
    std::fprintf(stderr, "%s%s\n", prefix, buffer);
}
}  // namespace

void Log::Info(const char* fmt, ...) { va_list a; va_start(a, fmt); Write(LogLevel::Info, fmt, a); va_end(a); }
void Log::Warn(const char* fmt, ...) { va_list a; va_start(a, fmt); Write(LogLevel::Warning, fmt, a); va_end(a); }
void Log::Error(const char* fmt, ...) { va_list a; va_start(a, fmt); Write(LogLevel::Error, fmt, a); va_end(a); }
void Log::SetEnabled(bool enabled) { State().enabled = enabled; }
void Log::SetMinLevel(LogLevel level) {
    std::lock_guard lock(State().mutex);
    State().minLevel = level;
}
LogLevel Log::MinLevel() {
    std::lock_guard lock(State().mutex);
    return State().minLevel;
}
bool Log::IsEnabled() { return State().enabled; }
void Log::SetSink(std::function<void(LogLevel, const std::string&)> sink) {
    std::lock_guard lock(State().mutex);
    State().sink = std::move(sink);
}

}  // namespace engine
