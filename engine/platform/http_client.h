#pragma once
// Asynchronous HTTP for the game: requests run on one worker thread (libcurl), and
// their answers are handed to callbacks on the main thread, at one fixed point of the
// frame (Subsystem::OnNetwork, right after input). A callback never runs for a caller
// that is gone: tie a request to an engine Object (its ObjectRef is checked before
// delivery) or to an HttpScope that the caller owns; Cancel() drops one request.
//
//   auto& http = app.Get<engine::HttpClient>();
//   http.Send({"GET", http.Url("/v1/me"), {{"Authorization", "Bearer " + token}}}, this,
//             [this](const engine::HttpResponse& r) { ... });
//
// Reachability: a request that could not reach its server at all (refused, no route,
// time-out) marks the network unreachable; any HTTP answer marks it reachable again.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/object.h"

namespace engine {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int timeoutMs = 10000;  // the whole exchange, connect included
};

struct HttpResponse {
    int status = 0;  // 0: no HTTP answer (see error)
    std::string body;
    std::string error;  // transport failure, empty when an answer came
    bool timedOut = false;
    bool ok() const { return status >= 200 && status < 300; }
};

/// Owned by a caller that is not an engine Object: requests sent with it are dropped
/// when it is destroyed (or Cancel()ed).
class HttpScope {
public:
    HttpScope() : _alive(std::make_shared<std::atomic<bool>>(true)) {}
    ~HttpScope() { Cancel(); }
    HttpScope(const HttpScope&) = delete;
    HttpScope& operator=(const HttpScope&) = delete;
    void Cancel() { _alive->store(false); }

private:
    friend class HttpClient;
    std::shared_ptr<std::atomic<bool>> _alive;
};

enum class Reachability { Unknown, Reachable, Unreachable };

class HttpClient final : public Subsystem {
public:
    using Callback = std::function<void(const HttpResponse&)>;
    using RequestId = uint64_t;

    explicit HttpClient(Application& app);
    ~HttpClient() override;  // drops every pending answer, joins the worker

    /// The server the game talks to ("http://127.0.0.1:8080"); Url() joins paths to it.
    /// `origin` names whose secrets may go there: the URL's own origin unless given (a
    /// server of our own whose port changes every run keeps one name).
    void SetBaseUrl(std::string url, std::string origin = {}) {
        _origin = origin.empty() ? OriginOf(url) : std::move(origin);
        _baseUrl = std::move(url);
    }
    const std::string& baseUrl() const { return _baseUrl; }
    const std::string& origin() const { return _origin; }
    /// "scheme://host:port" in lower case, the port always written ("" for no URL).
    static std::string OriginOf(std::string_view url);
    std::string Url(std::string_view path) const { return _baseUrl + std::string(path); }
    /// Percent-encodes a query or path component.
    static std::string Escape(std::string_view text);

    RequestId Send(HttpRequest request, const Object* owner, Callback callback);
    RequestId Send(HttpRequest request, const HttpScope& scope, Callback callback);
    /// The answer of this request will not be delivered; the transfer is stopped.
    void Cancel(RequestId id);

    Reachability reachability() const { return _reachability.load(); }
    /// False only once a request has failed to reach its server.
    bool IsReachable() const { return reachability() != Reachability::Unreachable; }
    /// Requests sent whose answers have not been delivered or dropped yet.
    size_t pending() const { return _pending.load(); }
    /// Blocks until at least n answers have arrived and wait for the next frame to
    /// deliver them (or until `limit` passes); true when they have. For tests and tools
    /// that must know an answer is in without running a frame.
    bool WaitForArrivals(size_t n, std::chrono::milliseconds limit);

    void OnNetwork() override;

    struct Job;
    /// The browser transport's answer (only that build defines it).
    static void OnFetchFinished(void* fetch);

private:
    void FetchDone(Job* job, int status, const char* data, size_t size, const char* statusText);
    RequestId Enqueue(std::unique_ptr<Job> job);
    void Run();

    std::string _baseUrl, _origin;
    std::atomic<Reachability> _reachability{Reachability::Unknown};
    std::atomic<size_t> _pending{0};
    std::atomic<uint64_t> _nextId{1};

    std::mutex _mutex;  // guards the queues below
    std::vector<std::unique_ptr<Job>> _incoming, _done, _delivering;
    std::vector<RequestId> _cancelled;
    std::atomic<size_t> _doneCount{0};
    std::condition_variable _arrived;  // signalled when an answer joins _done
    bool _stop = false;
    void* _multi = nullptr;  // CURLM*
    std::thread _worker;
};

}  // namespace engine
