#pragma once
// Process-wide log, safe from any thread (a sink is never called on two at once).
// Every line starts with its module tag: Log::Warn("SAVE: key %s missing", key).
#include <functional>
#include <string>

namespace engine {

enum class LogLevel { Info, Warning, Error };

class Log {
public:
    static void Info(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static void Warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static void Error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

    /// Lines below level are dropped (sinks hear none of them either). Info by
    /// default; the executable shows warnings and errors unless asked for more.
    static void SetMinLevel(LogLevel level);
    static LogLevel MinLevel();
    /// The off switch of a shipped build; errors are dropped too.
    static void SetEnabled(bool enabled);
    static bool IsEnabled();
    /// Redirects lines (tests capture them); an empty sink restores stderr.
    static void SetSink(std::function<void(LogLevel, const std::string&)> sink);
};

}  // namespace engine
