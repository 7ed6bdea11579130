/*
 * Holds what does not depend on the transport: URL helpers, turning a request into a Job, and
 * handing out answers. Both Send forms fill a Job and pass it to Enqueue. Finished jobs gather in
 * _done under _mutex; OnNetwork swaps them into _delivering and runs the callbacks without the
 * lock, so a callback may call Send or Cancel. _doneCount lets a frame with no answers return
 * after one atomic load.
 */
#include "engine/platform/http_client.h"

#include <cctype>

#include "engine/platform/detail/http_job.h"

namespace engine {

std::string HttpClient::OriginOf(std::string_view url) {
    const size_t colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);  // no user part
    std::string host(rest), port;
    const size_t close = host.rfind(']');
    const size_t sep = host.rfind(':');
    // In "[a::b]:80" the last colon is at 6, after the bracket at 5, so 80 is the port. In
    // "[a::b]" it is at 3, inside the brackets, and belongs to the host.
    if (sep != std::string::npos && (close == std::string::npos || sep > close)) {
        port = host.substr(sep + 1);
        host.resize(sep);
    }
    auto lower = [](std::string& s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    lower(scheme);
    lower(host);
    if (host.empty()) return {};
    if (port.empty()) port = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
    return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

bool HttpClient::WaitForArrivals(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(_mutex);
    return _arrived.wait_for(lock, limit, [&] { return _done.size() >= n; });
}

std::string HttpClient::Escape(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
            c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // A slash is 0x2F: the halves 2 and 15 give "%2F". Pass single components, since a
            // whole path would lose its separators.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

HttpClient::RequestId HttpClient::Send(HttpRequest request, const Object* owner, Callback callback) {
    auto job = std::make_unique<Job>();
    job->request = std::move(request);
    job->callback = std::move(callback);
    job->owner = const_cast<Object*>(owner);
    job->hasOwner = owner != nullptr;
    return Enqueue(std::move(job));
}

HttpClient::RequestId HttpClient::Send(HttpRequest request, const HttpScope& scope, Callback callback) {
    auto job = std::make_unique<Job>();
    job->request = std::move(request);
    job->callback = std::move(callback);
    job->scope = scope._alive;
    return Enqueue(std::move(job));
}

void HttpClient::OnNetwork() {
    if (_doneCount.load(std::memory_order_acquire) == 0) return;
    {
        std::lock_guard lock(_mutex);
        _delivering.swap(_done);
        _doneCount = 0;
    }
    // Index loop: a callback may send new requests (they go to _incoming, not here).
    for (size_t i = 0; i < _delivering.size(); ++i) {
        Job& job = *_delivering[i];
        // Lowered before the callback, so pending() called from there no longer counts this
        // request; dropped answers lower it too.
        --_pending;
        if (job.CallerAlive() && job.callback) job.callback(job.response);
    }
    _delivering.clear();
}

}  // namespace engine
