#pragma once
// One JSON POST that blocks the calling worker thread (never call it on the main thread:
// in a page the main thread must not wait). For delivery loops that own a thread; the
// game's own requests go through HttpClient. Redirects are not followed, and an answer
// over 1 MB is cut off (status 0): neither is what a delivery loop waits for.
#include <atomic>
#include <string>

namespace engine {

struct BlockingAnswer {
    long status = 0;     // 0: no HTTP answer (see error)
    std::string body;
    std::string error;   // transport failure, empty when an answer came
};

class BlockingPoster {
public:
    BlockingPoster();
    ~BlockingPoster();
    BlockingPoster(const BlockingPoster&) = delete;
    BlockingPoster& operator=(const BlockingPoster&) = delete;

    /// `stop` going true ends the transfer early where the transport can (status 0).
    /// `authorization`, when not empty, is sent as the Authorization header.
    BlockingAnswer Post(const std::string& url, const std::string& jsonBody, int timeoutMs, const std::atomic<bool>* stop,
                        const std::string& authorization = {});

private:
    void* _handle = nullptr;  // the transport's reusable connection, if it has one
};

}  // namespace engine
