/*
 * Sends one JSON POST through libcurl's easy interface and blocks until it ends. The handle made
 * in the constructor serves each Post, so curl can reuse its connection, and options stay on it
 * until overwritten. During the transfer curl calls WriteBody, which fills the answer, and
 * Progress, which polls the stop flag; either can abort it, leaving status 0 and an error text.
 */
#include <curl/curl.h>

#include <algorithm>

#include "engine/platform/blocking_post.h"

namespace engine {

namespace {
// Returning fewer bytes than offered makes curl fail the transfer. A body of exactly 1048576 bytes
// still passes.
size_t WriteBody(char* data, size_t size, size_t n, void* out) {
    auto* body = static_cast<std::string*>(out);
    // An acknowledgement is small: a server streaming more is not giving one.
    if (body->size() + size * n > (1u << 20)) return 0;
    body->append(data, size * n);
    return size * n;
}

int Progress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* flag = static_cast<const std::atomic<bool>*>(stop);
    return flag && flag->load() ? 1 : 0;  // non-zero aborts the transfer
}
}  // namespace

BlockingPoster::BlockingPoster() : _handle(curl_easy_init()) {}

BlockingPoster::~BlockingPoster() { curl_easy_cleanup(static_cast<CURL*>(_handle)); }

BlockingAnswer BlockingPoster::Post(const std::string& url, const std::string& body, int timeoutMs,
                                    const std::atomic<bool>* stop, const std::string& authorization) {
    BlockingAnswer a;
    CURL* curl = static_cast<CURL*>(_handle);
    if (!curl) {
        a.error = "no HTTP transport";
        return a;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // curl keeps only the pointer, so body must stay alive until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    if (!authorization.empty()) headers = curl_slist_append(headers, ("Authorization: " + authorization).c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
    // Connecting gets at most 3 s of the whole budget: 10000 ms gives 3000, 2000 gives 2000.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(timeoutMs, 3000)));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // a redirect is answered as it is
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.body);
    // Without this curl never calls Progress, and stop has no effect.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(stop));
    const CURLcode rc = curl_easy_perform(curl);
    // curl does not copy the list, so it is freed only after the transfer.
    curl_slist_free_all(headers);
    if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
    else a.error = curl_easy_strerror(rc);
    return a;
}

}  // namespace engine
