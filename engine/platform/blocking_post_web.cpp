// A synchronous fetch, which a browser allows on a worker (the delivery loop's pthread).
#include <emscripten/fetch.h>

#include <cstring>

#include "engine/platform/blocking_post.h"

namespace engine {

BlockingPoster::BlockingPoster() = default;
BlockingPoster::~BlockingPoster() = default;

// The stop flag is ignored here: the call ends with an answer, a failure or the timeout.
BlockingAnswer BlockingPoster::Post(const std::string& url, const std::string& body, int timeoutMs,
                                    const std::atomic<bool>*, const std::string& authorization) {
    BlockingAnswer a;
    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strcpy(attr.requestMethod, "POST");
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY | EMSCRIPTEN_FETCH_SYNCHRONOUS;
    // Zero would mean no time limit, so the least value passed is 1 ms.
    attr.timeoutMSecs = static_cast<unsigned long>(timeoutMs > 0 ? timeoutMs : 1);
    // Name and value pairs ended by a null. Without an authorization the third entry is null,
    // which ends the list after Content-Type.
    const char* headers[] = {"Content-Type", "application/json", authorization.empty() ? nullptr : "Authorization",
                             authorization.c_str(), nullptr};
    attr.requestHeaders = headers;
    attr.requestData = body.data();
    attr.requestDataSize = body.size();
    emscripten_fetch_t* f = emscripten_fetch(&attr, url.c_str());
    if (!f) {
        a.error = "the browser refused the request";
        return a;
    }
    // A status of 0 or 65535 (-1 in 16 bits) is no HTTP answer, so it becomes an error with status
    // 0.
    if (f->status > 0 && f->status != static_cast<unsigned short>(-1)) {
        a.status = f->status;
        a.body.assign(f->data ? f->data : "", f->data ? static_cast<size_t>(f->numBytes) : 0);
    } else {
        a.error = f->statusText[0] ? f->statusText : "the browser could not reach the server";
    }
    // Frees the fetch with its data and status text, so both are copied out first.
    emscripten_fetch_close(f);
    return a;
}

}  // namespace engine
