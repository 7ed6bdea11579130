// The contract through HTTP: the service on a loopback port, reached with the game's
// own asynchronous client, answers picked up by running frames.
#include <chrono>
#include <thread>

#include "drivers.h"
#include "engine/platform/http_client.h"
#include "server/core/sqlite_store.h"
#include "server/http/http_service.h"
#include "support.h"

namespace ftserver::testing {

namespace {

// Start must succeed before the first Call, as it sets the address that Call builds on. _app is
// declared first and would be destroyed last, which is why the destructor resets it by hand.
class HttpDriver : public Driver {
public:
    explicit HttpDriver(const ServiceConfig& config)
        : _store(ScratchDir("http")), _service(_store, clock, config), _http(_service, TestHttpConfig()) {}
    // The client goes first: its idle keep-alive connections would hold the server's stop.
    ~HttpDriver() override { _app.reset(); }

    bool Start(std::string& error) {
        if (!_http.Start(error)) return false;
        // The test configuration asks for port 0, so the real port is known only once the server
        // has started.
        _app->Get<engine::HttpClient>().SetBaseUrl("http://127.0.0.1:" + std::to_string(_http.port()));
        return true;
    }

    // Turns the asynchronous client into a blocking call by running frames until the callback sets
    // done. If nothing arrives, the default Reply is returned.
    Reply Call(const ApiRequest& r) override {
        auto& client = _app->Get<engine::HttpClient>();
        engine::HttpRequest req{r.method, client.Url(r.path), {}, r.body, 5000};
        std::string sep = "?";
        for (const auto& [k, v] : r.query) {
            // The first pair is joined with ? and later ones with &, so a=1 and b=2 give
            // "?a=1&b=2".
            req.url += sep + engine::HttpClient::Escape(k) + "=" + engine::HttpClient::Escape(v);
            sep = "&";
        }
        if (r.authorization) req.headers.push_back({"Authorization", *r.authorization});
        bool done = false;
        Reply reply;
        client.Send(std::move(req), _scope, [&](const engine::HttpResponse& a) {
            done = true;
            reply.status = a.status;
            // A body that is not JSON, such as an empty one, becomes a discarded value and does
            // not throw inside the frame.
            reply.body = nlohmann::json::parse(a.body, nullptr, false);
        });
        // Longer than the request's own 5000 ms, so a stalled server shows up as the client's
        // time-out answer before this loop gives up.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            _app->RunFrame(1.f / 60.f);
            if (!done) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return reply;
    }

private:
    std::unique_ptr<engine::Application> _app = std::make_unique<engine::Application>();
    engine::HttpScope _scope;
    SqliteStore _store;
    LeaderboardService _service;
    HttpService _http;
};

}  // namespace

// Returns null with the reason in whyNot when the server cannot start.
std::unique_ptr<Driver> MakeHttpDriver(const ServiceConfig& config, std::string& whyNot) {
    auto d = std::make_unique<HttpDriver>(config);
    if (!d->Start(whyNot)) return nullptr;
    return d;
}

}  // namespace ftserver::testing
