#pragma once
// Internal: one request of HttpClient, shared by its transports.
#include <array>
#include <atomic>
#include <memory>

#include "engine/platform/http_client.h"

namespace engine {

struct HttpClient::Job {
    RequestId id = 0;
    HttpRequest request;
    Callback callback;
    ObjectRef<Object> owner;
    bool hasOwner = false;
    std::shared_ptr<std::atomic<bool>> scope;
    HttpResponse response;
    std::atomic<bool> cancelled{false};
    // transport side
    void* easy = nullptr;     // CURL*, or the browser's fetch
    void* headers = nullptr;  // curl_slist*
    std::array<char, 256> errorText{};

    bool CallerAlive() const {
        if (cancelled.load()) return false;
        if (scope && !scope->load()) return false;
        if (hasOwner && !owner) return false;
        return true;
    }
};

}  // namespace engine
