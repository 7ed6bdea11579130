/*
 * Logs each event as one line of key=value pairs, keeps the latest ones in memory and passes it on
 * to an optional next sink.
 */
#include "game/services/event_sink.h"

#include <algorithm>

#include "engine/core/log.h"

void RecordingEventSink::Send(const std::string& name, const EventParams& params) {
    std::string line;
    for (const auto& [key, value] : params) line += " " + key + "=" + value;
    engine::Log::Info("%s: %s%s", _tag.c_str(), name.c_str(), line.c_str());
    // Sending a 257th event drops the first, while _sent still reaches 257.
    if (_records.size() == kKept) _records.pop_front();
    _records.push_back({name, params});
    ++_sent;
    if (_forward) _forward->Send(name, params);
}

size_t RecordingEventSink::Count(const std::string& name) const {
    return static_cast<size_t>(std::count_if(_records.begin(), _records.end(), [&](const Record& r) { return r.name == name; }));
}
