// HTTP over libcurl on one worker thread.
#include <curl/curl.h>

#include <algorithm>
#include <unordered_map>

#include "engine/platform/detail/http_job.h"
#include "engine/platform/http_client.h"

namespace engine {

namespace {
// libcurl calls this for each piece of a body as it arrives, so it appends. Returning anything but
// the number of bytes given would abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};
}  // namespace

HttpClient::HttpClient(Application& app) : Subsystem(app) {
    static CurlGlobal once;  // the library's global set-up is process-wide by its own rule
    // Must be set before the thread starts, because Run reads it first.
    _multi = curl_multi_init();
    _worker = std::thread([this] { Run(); });
}

HttpClient::~HttpClient() {
    {
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    // Ends the worker's sleep in curl_multi_poll. The multi handle is freed only after the join,
    // since Run uses it up to its last release.
    curl_multi_wakeup(static_cast<CURLM*>(_multi));
    _worker.join();
    curl_multi_cleanup(static_cast<CURLM*>(_multi));
}

HttpClient::RequestId HttpClient::Enqueue(std::unique_ptr<Job> job) {
    job->id = _nextId++;
    RequestId id = job->id;
    ++_pending;
    {
        std::lock_guard lock(_mutex);
        _incoming.push_back(std::move(job));
    }
    curl_multi_wakeup(static_cast<CURLM*>(_multi));
    return id;
}

// Marks answers that are already queued; a running transfer is left to the worker, the one thread
// that touches the easy handles.
void HttpClient::Cancel(RequestId id) {
    {
        std::lock_guard lock(_mutex);
        _cancelled.push_back(id);
        // An answer already waiting for delivery is dropped there.
        for (auto& j : _done)
            if (j->id == id) j->cancelled = true;
        for (auto& j : _delivering)
            if (j->id == id) j->cancelled = true;
    }
    curl_multi_wakeup(static_cast<CURLM*>(_multi));
}

// Each pass takes the queued work, starts transfers, applies cancellations, moves data, collects
// what has finished and sleeps. running belongs to this thread alone and needs no lock.
void HttpClient::Run() {
    CURLM* multi = static_cast<CURLM*>(_multi);
    std::unordered_map<CURL*, std::unique_ptr<Job>> running;
    std::vector<std::unique_ptr<Job>> incoming;
    std::vector<RequestId> cancelled;
    auto finish = [&](std::unique_ptr<Job> job) {
        std::lock_guard lock(_mutex);
        _done.push_back(std::move(job));
        _doneCount.store(_done.size(), std::memory_order_release);
        _arrived.notify_all();
    };
    // A handle must leave the multi handle before it is cleaned up, and the header list goes last
    // because the easy handle still points to it.
    auto release = [&](Job& job) {
        curl_multi_remove_handle(multi, static_cast<CURL*>(job.easy));
        curl_easy_cleanup(static_cast<CURL*>(job.easy));
        curl_slist_free_all(static_cast<curl_slist*>(job.headers));
        job.easy = nullptr;
        job.headers = nullptr;
    };
    for (;;) {
        {
            std::lock_guard lock(_mutex);
            if (_stop) break;
            // Both lists are taken under one lock and starts come before cancellations, so a
            // request sent and cancelled between two passes is already in running when its id is
            // looked up.
            incoming.swap(_incoming);
            cancelled.swap(_cancelled);
        }
        for (auto& job : incoming) {
            CURL* e = curl_easy_init();
            job->easy = e;
            const HttpRequest& r = job->request;
            curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
            if (r.method == "GET") curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
            if (r.method != "GET" && r.method != "HEAD") {
                // libcurl keeps this pointer and does not copy the body. It stays valid because
                // moving the unique_ptr does not move the Job; the response body and the error
                // buffer rely on the same.
                curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
            }
            curl_slist* headers = nullptr;
            for (const auto& [k, v] : r.headers) headers = curl_slist_append(headers, (k + ": " + v).c_str());
            if (!r.body.empty()) headers = curl_slist_append(headers, "Content-Type: application/json");
            // A header with no value tells libcurl to leave it out, so larger uploads do not wait
            // for a 100 Continue.
            headers = curl_slist_append(headers, "Expect:");
            job->headers = headers;
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
            // Zero would mean "no limit" to libcurl, hence at least 1 ms. The default 10000 allows
            // 5000 for connecting; 2000 allows 2000 for both.
            curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(1, r.timeoutMs)));
            curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(1, std::min(r.timeoutMs, 5000))));
            curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Collect);
            curl_easy_setopt(e, CURLOPT_WRITEDATA, &job->response.body);
            static_assert(sizeof(job->errorText) >= CURL_ERROR_SIZE);
            curl_easy_setopt(e, CURLOPT_ERRORBUFFER, job->errorText.data());
            curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
            // A redirect is answered as it is: following it would carry the request (and
            // its Authorization) to a server it was not meant for.
            curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
            curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(8 << 20));
            curl_easy_setopt(e, CURLOPT_PRIVATE, job.get());
            curl_multi_add_handle(multi, e);
            running.emplace(e, std::move(job));
        }
        incoming.clear();
        for (RequestId id : cancelled)
            for (auto it = running.begin(); it != running.end(); ++it)
                if (it->second->id == id) {
                    it->second->cancelled = true;
                    release(*it->second);
                    finish(std::move(it->second));  // delivered as dropped, so pending() falls
                    running.erase(it);
                    break;
                }
        cancelled.clear();

        int still = 0;
        curl_multi_perform(multi, &still);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            auto it = running.find(msg->easy_handle);
            if (it == running.end()) continue;
            std::unique_ptr<Job> job = std::move(it->second);
            running.erase(it);
            // Copied now because msg is no longer valid once release removes its handle.
            CURLcode rc = msg->data.result;
            // A 404 or 500 comes here too: a completed exchange counts as reachable, and ok()
            // tells whether it succeeded.
            if (rc == CURLE_OK) {
                long status = 0;
                curl_easy_getinfo(static_cast<CURL*>(job->easy), CURLINFO_RESPONSE_CODE, &status);
                job->response.status = static_cast<int>(status);
                _reachability = Reachability::Reachable;
            } else {
                job->response.status = 0;
                job->response.body.clear();
                job->response.timedOut = rc == CURLE_OPERATION_TIMEDOUT;
                job->response.error = job->errorText[0] ? job->errorText.data() : curl_easy_strerror(rc);
                _reachability = Reachability::Unreachable;
            }
            release(*job);
            finish(std::move(job));
        }
        // Sleeps until a socket is ready or 100 ms pass. A wakeup sent while the loop was busy
        // ends this call at once, so new work does not wait.
        curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    // These jobs never join _done, so their callbacks do not run.
    for (auto& [easy, job] : running) release(*job);
}

}  // namespace engine
