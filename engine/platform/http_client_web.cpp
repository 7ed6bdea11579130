// HTTP over the browser's fetch: a page cannot open sockets. Requests start at once on
// the main thread and their answers arrive there between frames; OnNetwork hands them
// out at the same point of the frame as on every other platform.
#include <emscripten/fetch.h>

#include <algorithm>
#include <cstring>

#include "engine/core/log.h"
#include "engine/platform/detail/http_job.h"
#include "engine/platform/http_client.h"

namespace engine {

namespace {
// emscripten_fetch_close() on a running request calls onerror at once with this status.
constexpr unsigned short kAborted = static_cast<unsigned short>(-1);

struct Flight {
    HttpClient* client;
    HttpClient::Job* job;
};
void Finished(emscripten_fetch_t* f);
}  // namespace

// Requests in flight live in _incoming here (there is no worker to take them).
HttpClient::HttpClient(Application& app) : Subsystem(app) {}

HttpClient::~HttpClient() {
    std::vector<std::unique_ptr<Job>> running;
    {
        std::lock_guard lock(_mutex);
        running.swap(_incoming);
    }
    for (auto& job : running) {
        auto* f = static_cast<emscripten_fetch_t*>(job->easy);
        if (!f) continue;
        delete static_cast<Flight*>(f->userData);
        emscripten_fetch_close(f);
    }
}

void HttpClient::OnFetchFinished(void* fetch) {
    auto* f = static_cast<emscripten_fetch_t*>(fetch);
    if (f->status == kAborted) return;  // the canceller took the request back
    auto* flight = static_cast<Flight*>(f->userData);
    HttpClient* client = flight->client;
    Job* raw = flight->job;
    delete flight;
    client->FetchDone(raw, f->status, f->data, static_cast<size_t>(f->numBytes), f->statusText);
    emscripten_fetch_close(f);
}

namespace {
void Finished(emscripten_fetch_t* f) { HttpClient::OnFetchFinished(f); }
}  // namespace

void HttpClient::FetchDone(Job* raw, int status, const char* data, size_t size, const char* statusText) {
    std::unique_ptr<Job> job;
    {
        std::lock_guard lock(_mutex);
        auto it = std::find_if(_incoming.begin(), _incoming.end(), [&](const auto& j) { return j.get() == raw; });
        if (it == _incoming.end()) return;
        job = std::move(*it);
        _incoming.erase(it);
    }
    job->easy = nullptr;
    if (status > 0) {
        job->response.status = status;
        job->response.body.assign(data ? data : "", data ? size : 0);
        _reachability = Reachability::Reachable;
    } else {
        job->response.status = 0;
        job->response.error = statusText && statusText[0] ? statusText : "the browser could not reach the server";
        _reachability = Reachability::Unreachable;
    }
    std::lock_guard lock(_mutex);
    _done.push_back(std::move(job));
    _doneCount.store(_done.size(), std::memory_order_release);
    _arrived.notify_all();
}

HttpClient::RequestId HttpClient::Enqueue(std::unique_ptr<Job> job) {
    job->id = _nextId++;
    const RequestId id = job->id;
    ++_pending;
    const HttpRequest& r = job->request;

    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strncpy(attr.requestMethod, r.method.c_str(), sizeof(attr.requestMethod) - 1);
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.timeoutMSecs = static_cast<unsigned long>(std::max(1, r.timeoutMs));
    // The header list must stay alive until the request is sent, which emscripten_fetch does
    // before it returns.
    std::vector<const char*> headers;
    for (const auto& [k, v] : r.headers) {
        headers.push_back(k.c_str());
        headers.push_back(v.c_str());
    }
    if (!r.body.empty()) {
        headers.push_back("Content-Type");
        headers.push_back("application/json");
        attr.requestData = r.body.data();
        attr.requestDataSize = r.body.size();
    }
    headers.push_back(nullptr);
    attr.requestHeaders = headers.data();
    attr.onsuccess = Finished;
    attr.onerror = Finished;
    Job* raw = job.get();
    attr.userData = new Flight{this, raw};
    {
        std::lock_guard lock(_mutex);
        _incoming.push_back(std::move(job));
    }
    // An answer is never delivered inside this call: callbacks run from the browser's loop.
    raw->easy = emscripten_fetch(&attr, raw->request.url.c_str());
    return id;
}

void HttpClient::Cancel(RequestId id) {
    std::unique_ptr<Job> job;
    {
        std::lock_guard lock(_mutex);
        for (auto& j : _done)
            if (j->id == id) j->cancelled = true;
        for (auto& j : _delivering)
            if (j->id == id) j->cancelled = true;
        auto it = std::find_if(_incoming.begin(), _incoming.end(), [&](const auto& j) { return j->id == id; });
        if (it == _incoming.end()) return;
        job = std::move(*it);
        _incoming.erase(it);
    }
    auto* f = static_cast<emscripten_fetch_t*>(job->easy);
    if (f) {
        delete static_cast<Flight*>(f->userData);
        emscripten_fetch_close(f);  // stops the transfer
    }
    job->easy = nullptr;
    job->cancelled = true;
    std::lock_guard lock(_mutex);
    _done.push_back(std::move(job));  // delivered as dropped, so pending() falls
    _doneCount.store(_done.size(), std::memory_order_release);
    _arrived.notify_all();
}

}  // namespace engine
