#pragma once
// Where attribution and app analytics events go: a sink that logs each event, keeps
// the latest ones for inspection and hands each on to the analytics outbox.
#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

using EventParams = std::vector<std::pair<std::string, std::string>>;

class IEventSink {
public:
    virtual ~IEventSink() = default;
    virtual void Send(const std::string& name, const EventParams& params) = 0;
};

class RecordingEventSink final : public IEventSink {
public:
    struct Record {
        std::string name;
        EventParams params;
    };
    static constexpr size_t kKept = 256;

    /// tag prefixes the log line ("ATTRIBUTION", "ANALYTICS").
    explicit RecordingEventSink(std::string tag) : _tag(std::move(tag)) {}
    void Send(const std::string& name, const EventParams& params) override;

    /// Where every event goes on to (the analytics outbox); null: only kept here.
    void SetForward(IEventSink* forward) { _forward = forward; }

    /// The latest events, oldest first (at most kKept).
    const std::deque<Record>& records() const { return _records; }
    /// How many events were sent in all.
    size_t sent() const { return _sent; }
    size_t Count(const std::string& name) const;
    void Clear() { _records.clear(); }

private:
    std::string _tag;
    IEventSink* _forward = nullptr;
    std::deque<Record> _records;
    size_t _sent = 0;
};
