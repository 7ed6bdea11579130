/*
 * Accepts TCP connections, reads HTTP/1.1 requests from them, plain or over TLS, and passes
 * complete requests to a handler. One thread runs the acceptor, which counts each connection
 * against the caps and deals it to one of the event loops. There a Session cycles through head,
 * early check, body, handler and answer, and starts again while the connection is kept alive.
 * Pending operations own the session, so it dies when no callback holds it, and its destructor
 * gives the counts back. Front::Stop relies on that: it waits for the total to reach zero before
 * it stops the loops.
 */
#include "server/http/front.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace ftserver {

namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using ErrorCode = beast::error_code;
using Ms = std::chrono::milliseconds;

// The strings serve as metric labels, so changing one renames a time series. The switch has no
// default case, which lets a compiler warn when a new enumerator is left out.
const char* RefusalName(Refusal r) {
    switch (r) {
        case Refusal::Connections: return "connections";
        case Refusal::ConnectionsPerAddress: return "connections_per_address";
        case Refusal::HeaderBytes: return "header_bytes";
        case Refusal::HeaderCount: return "header_count";
        case Refusal::HeadDeadline: return "head_deadline";
        case Refusal::BodyDeadline: return "body_deadline";
        case Refusal::BodyBytes: return "body_bytes";
        case Refusal::Malformed: return "malformed";
    }
    return "other";
}

// The result points into `headers`, so it is valid only while the request lives and its header
// list is unchanged.
const std::string* FrontRequest::Header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (beast::iequals(k, beast::string_view(name.data(), name.size()))) return &v;
    return nullptr;
}

namespace {

// Unread bytes after an early answer are read and dropped for this long before the close,
// so the client sees the answer rather than a reset.
constexpr int LingerMs = 1000;
// Ends the drain early for a client that sends fast: past 1,048,576 dropped bytes the socket
// closes even if LingerMs has not run out.
constexpr size_t LingerBytes = 1 << 20;

// Joins the text without JSON escaping, so both arguments must be free of quotes, backslashes and
// control characters. ("internal", "internal error") gives
// {"error":{"code":"internal","message":"internal error"}}.
std::string ErrorBody(const char* code, const char* message) {
    return std::string("{\"error\":{\"code\":\"") + code + "\",\"message\":\"" + message + "\"}}";
}

// Beast's HTTP errors share one category, so any of its codes yields it. The read callbacks
// compare categories to tell a malformed message from a socket failure.
const beast::error_category& HttpErrors() { return make_error_code(http::error::bad_target).category(); }

}  // namespace

// Common base of the plain and the TLS session, so that one map can hold both and Stop can reach
// them without knowing the stream type.
class SessionBase {
public:
    virtual ~SessionBase() = default;
    virtual void CloseIfIdle() = 0;
};

// Member order matters here: members are destroyed in reverse, and a handler still queued in a
// loop may own a session whose destructor calls Release. The mutex, the maps and the counters it
// uses must therefore stay declared before the loops.
struct Front::Impl {
    Impl(FrontLimits l, Handler h, Early e, Refused r)
        : limits(l), handler(std::move(h)), early(std::move(e)), refused(std::move(r)) {}

    FrontLimits limits;
    Handler handler;
    Early early;
    Refused refused;

    mutable std::mutex mutex;  // guards the fields up to `drained`
    // Null means plain HTTP. Sessions hold their own reference, so a reload can replace this one
    // while older connections go on with the context they started with.
    std::shared_ptr<ssl::context> tls;
    // Open connections by address. Release erases an entry that falls to zero, so the map does not
    // grow with every address ever seen.
    std::map<std::string, int> perAddress;
    // Weak references, so that being listed does not keep a session alive. The raw pointer is the
    // key because Release runs in the destructor, when the weak reference can no longer be locked.
    std::map<SessionBase*, std::weak_ptr<SessionBase>> sessions;
    int total = 0;
    std::condition_variable drained;

    // Read by sessions on their loops without the mutex, hence atomic. Once set, a session closes
    // after its current answer instead of reading another head.
    std::atomic<bool> stopping{false};
    std::atomic<int> inFlight{0};
    int port = 0;
    bool started = false;

    std::unique_ptr<asio::thread_pool> pool;
    std::vector<std::thread> ioThreads;
    // One event loop per I/O thread, each its own: no lock shared between them on the
    // hot path. New connections go to them in turn.
    std::vector<std::unique_ptr<asio::io_context>> loops;
    // Keep the loops running while they have no connection; without them run() would return at
    // once.
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> loopWork;
    size_t nextLoop = 0;
    // Last: destroyed first, so handlers it still holds find the fields above alive.
    asio::io_context ioc;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    tcp::acceptor acceptor{ioc};
    asio::steady_timer acceptRetry{ioc};

    void Accept();
    void OnAccept(tcp::socket socket);
    void Refuse(tcp::socket& socket, Refusal why, const std::string& addr);
    // Undoes the counting of OnAccept, once for each session, from its destructor. It takes the
    // mutex, so the last reference to a session must not be dropped while that mutex is held.
    void Release(SessionBase* s, const std::string& addr) {
        std::lock_guard lock(mutex);
        sessions.erase(s);
        if (auto it = perAddress.find(addr); it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
        if (--total == 0) drained.notify_all();
    }
};

namespace {

// One connection, serving one request at a time. Each asynchronous step captures a shared pointer
// to the session, so a callback that starts nothing further lets it be destroyed. Its callbacks
// run on the single thread of its loop, so the fields need no lock; a worker gets only `_request`
// to read and posts the answer back.
template <class Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
public:
    static constexpr bool Tls = !std::is_same_v<Stream, beast::tcp_stream>;

    // `_tls` is declared before `_stream` and so is initialized first; MakeStream reads it after
    // the parameter has been moved from.
    Session(Front::Impl& front, tcp::socket socket, std::string addr, std::shared_ptr<ssl::context> tls)
        : _front(front), _tls(std::move(tls)), _stream(MakeStream(std::move(socket), _tls)), _addr(std::move(addr)) {}
    ~Session() override { _front.Release(this, _addr); }

    // Needs an existing shared owner because of shared_from_this, so it cannot be called from the
    // constructor. The TLS handshake gets a head deadline of its own, and ReadHead then starts a
    // fresh one.
    void Run() {
        if constexpr (Tls) {
            Lowest().expires_after(Ms(_front.limits.headDeadlineMs));
            _stream.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](ErrorCode ec) {
                if (ec) return self->Close();
                self->ReadHead();
            });
        } else {
            ReadHead();
        }
    }

    // On Stop: a connection waiting for a request is closed; one in a request finishes it.
    void CloseIfIdle() override {
        // Stop calls this from its own thread, so the check and the close are posted to the
        // session's loop, where its other callbacks run. Closing the socket makes the pending read
        // complete with an error, which ends the session.
        asio::post(_stream.get_executor(), [self = this->shared_from_this()] {
            if (self->_idle) {
                ErrorCode ignored;
                self->Lowest().socket().close(ignored);
            }
        });
    }

private:
    static Stream MakeStream(tcp::socket socket, const std::shared_ptr<ssl::context>& tls) {
        if constexpr (Tls)
            return Stream(std::move(socket), *tls);
        else
            return Stream(std::move(socket));
    }
    // Deadlines and the socket belong to the TCP layer, which lies beneath the TLS layer when
    // there is one.
    beast::tcp_stream& Lowest() { return beast::get_lowest_layer(_stream); }

    void ReadHead() {
        if (_front.stopping) return Close();
        // A Beast parser handles one message, so each request gets a new one. `_buffer` is kept,
        // because it may already hold the start of the next request.
        _parser.emplace();
        _parser->header_limit(static_cast<std::uint32_t>(_front.limits.maxHeaderBytes));
        _parser->body_limit(_front.limits.maxBodyBytes);
        // Stays true until OnHead runs, so Stop also cuts off a head that has arrived only in
        // part.
        _idle = true;
        Lowest().expires_after(Ms(_front.limits.headDeadlineMs));
        http::async_read_header(_stream, _buffer, *_parser,
                                [self = this->shared_from_this()](ErrorCode ec, size_t) { self->OnHead(ec); });
    }

    void OnHead(ErrorCode ec) {
        _idle = false;
        if (ec == beast::error::timeout) {
            // Nothing at all is a kept-alive connection left idle; part of a head is a slow client.
            if (_buffer.size() > 0) _front.refused(Refusal::HeadDeadline, _addr);
            return Close();
        }
        if (ec == http::error::body_limit) {  // a Content-Length over the cap, known from the head
            _front.refused(Refusal::BodyBytes, _addr);
            return Answer(Error(413, "body_too_large", "request body is too large"), true);
        }
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
            _front.refused(Refusal::HeaderBytes, _addr);
            return Answer(Error(431, "headers_too_large", "the request head is too large"), true);
        }
        // end_of_stream belongs to the same category but only means that the client closed between
        // requests, so it falls through to the plain close below.
        if (ec.category() == HttpErrors() && ec != http::error::end_of_stream) {
            _front.refused(Refusal::Malformed, _addr);
            return Answer(Error(400, "bad_request", "malformed request"), true);
        }
        if (ec) return Close();

        const auto& head = _parser->get();
        _request = FrontRequest{};
        _request.method = std::string(head.method_string());
        _request.target = std::string(head.target());
        _request.remoteAddr = _addr;
        for (const auto& field : head) {
            // Tested before the field is added, so exactly maxHeaderCount fields pass: with 64,
            // the 65th is refused.
            if (_request.headers.size() >= _front.limits.maxHeaderCount) {
                _front.refused(Refusal::HeaderCount, _addr);
                return Answer(Error(431, "too_many_headers", "the request has too many headers"), true);
            }
            _request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        _keepAlive = head.keep_alive();
        if (auto content = _parser->content_length(); content && *content > _front.limits.maxBodyBytes) {
            _front.refused(Refusal::BodyBytes, _addr);
            return Answer(Error(413, "body_too_large", "request body is too large"), true);
        }
        // The early answer closes the connection only if a body is still to come. A request
        // without one leaves nothing unread, so the connection can go on to its next head.
        if (_front.early) {
            if (auto a = _front.early(_request)) return Answer(std::move(*a), !_parser->is_done());
        }
        if (_parser->is_done()) return Dispatch();
        Lowest().expires_after(Ms(_front.limits.bodyDeadlineMs));
        // Such a client holds its body back until told to go on, so the interim response must be
        // written before the body is read. The callback owns `go`, which has to outlive the write.
        if (beast::iequals(head[http::field::expect], "100-continue")) {
            auto go = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
            http::async_write(_stream, *go, [self = this->shared_from_this(), go](ErrorCode ec, size_t) {
                if (ec) return self->Close();
                self->ReadBody();
            });
            return;
        }
        ReadBody();
    }

    // Continues with the parser that read the head, so the limits set in ReadHead still hold. The
    // body cap matters here for chunked bodies, whose size no header announces.
    void ReadBody() {
        http::async_read(_stream, _buffer, *_parser, [self = this->shared_from_this()](ErrorCode ec, size_t) {
            if (ec == beast::error::timeout) {
                self->_front.refused(Refusal::BodyDeadline, self->_addr);
                return self->Close();
            }
            if (ec == http::error::body_limit) {
                self->_front.refused(Refusal::BodyBytes, self->_addr);
                return self->Answer(Error(413, "body_too_large", "request body is too large"), true);
            }
            if (ec.category() == HttpErrors() && ec != http::error::end_of_stream) {
                self->_front.refused(Refusal::Malformed, self->_addr);
                return self->Answer(Error(400, "bad_request", "malformed request body"), true);
            }
            if (ec) return self->Close();
            self->Dispatch();
        });
    }

    // Turns an exception into a 500 answer, so that Dispatch still lowers `inFlight` and nothing
    // is thrown into the thread running the loop or the pool.
    FrontAnswer Run(const FrontRequest& request) {
        try {
            return _front.handler(request);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "SERVER: internal error: %s\n", e.what());
            return Error(500, "internal", "internal error");
        }
    }

    void Dispatch() {
        _request.body = std::move(_parser->get().body());
        ++_front.inFlight;
        if (!_front.pool) {  // on this I/O thread: no hand-over, while the other I/O threads serve the rest
            FrontAnswer a = Run(_request);
            --_front.inFlight;
            return Answer(std::move(a), !_keepAlive || _front.stopping);
        }
        // The worker only computes the answer. Writing it is posted back to the session's loop,
        // because the stream must not be used from two threads.
        asio::post(*_front.pool, [self = this->shared_from_this()] {
            FrontAnswer a = self->Run(self->_request);
            asio::post(self->_stream.get_executor(), [self, a = std::move(a)]() mutable {
                --self->_front.inFlight;
                self->Answer(std::move(a), !self->_keepAlive || self->_front.stopping);
            });
        });
    }

    static FrontAnswer Error(int status, const char* code, const char* message) {
        FrontAnswer a;
        a.status = status;
        a.body = ErrorBody(code, message);
        return a;
    }

    // The answer is kept in `_response` because the write refers to it until it completes. `close`
    // both sets the Connection semantics and decides whether Finish or ReadHead comes next.
    void Answer(FrontAnswer a, bool close) {
        _close = close;
        _response = {};
        _response.version(11);
        _response.result(static_cast<unsigned>(a.status));
        _response.set(http::field::content_type, a.contentType);
        // insert adds a field even when the name is present, so a handler that repeats
        // Content-Type here would send it twice.
        for (const auto& [k, v] : a.headers) _response.insert(k, v);
        _response.body() = std::move(a.body);
        _response.keep_alive(!close);
        // Derives Content-Length from the body, so it must come after the body is set.
        _response.prepare_payload();
        Lowest().expires_after(Ms(_front.limits.writeDeadlineMs));
        http::async_write(_stream, _response, [self = this->shared_from_this()](ErrorCode ec, size_t) {
            if (ec) return self->Close();
            if (self->_close) return self->Finish();
            self->ReadHead();
        });
    }

    // Closes after an answer: the sending side first, then what the client still sends is
    // read and dropped for a moment, so the answer arrives rather than a reset.
    void Finish() {
        if constexpr (Tls) {
            // The TLS shutdown sends its closing alert and waits for the client's; the deadline
            // bounds that wait for a client that never replies.
            Lowest().expires_after(Ms(LingerMs));
            _stream.async_shutdown([self = this->shared_from_this()](ErrorCode) { self->Close(); });
        } else {
            ErrorCode ignored;
            Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
            Lowest().expires_after(Ms(LingerMs));
            _buffer.clear();
            Drain();
        }
    }

    // The deadline set in Finish is not renewed here, so LingerMs covers all reads together, not
    // each one.
    void Drain() {
        Lowest().async_read_some(asio::buffer(_sink), [self = this->shared_from_this()](ErrorCode ec, size_t n) {
            self->_drained += n;
            if (ec || self->_drained > LingerBytes) return self->Close();
            self->Drain();
        });
    }

    // Closes the socket but does not free the session, which goes when its last callback is gone.
    // Errors are ignored, so closing a socket that is already closed does no harm.
    void Close() {
        ErrorCode ignored;
        Lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        Lowest().socket().close(ignored);
    }

    Front::Impl& _front;
    std::shared_ptr<ssl::context> _tls;  // outlives the stream that uses it
    Stream _stream;
    std::string _addr;
    // The argument is the most the buffer may grow to, 65,536 bytes. A head that does not fit ends
    // in buffer_overflow, which OnHead answers with 431.
    beast::flat_buffer _buffer{64 * 1024};
    std::optional<http::request_parser<http::string_body>> _parser;
    FrontRequest _request;
    http::response<http::string_body> _response;
    std::array<char, 4096> _sink{};
    size_t _drained = 0;
    bool _idle = false, _keepAlive = false, _close = false;
};

}  // namespace

// Picks the loop before the connection arrives: with two loops they alternate 0, 1, 0, 1.
// `nextLoop` needs no lock, since the first call comes before the threads start and later ones run
// on the accepting thread, with one accept pending at a time.
void Front::Impl::Accept() {
    asio::io_context& loop = *loops[nextLoop++ % loops.size()];
    acceptor.async_accept(loop, [this](ErrorCode ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (ec) {
            // Out of descriptors, most likely: wait a moment rather than spin.
            acceptRetry.expires_after(Ms(50));
            acceptRetry.async_wait([this](ErrorCode e) {
                if (!e) Accept();
            });
            return;
        }
        OnAccept(std::move(socket));
        Accept();
    });
}

// Runs with the mutex held by OnAccept. The `refused` callback must therefore not call
// Front::connections or Front::tls, which lock the same mutex. With TLS there is no handshake yet,
// so a plain-text answer would be unreadable and the socket is just closed.
void Front::Impl::Refuse(tcp::socket& socket, Refusal why, const std::string& addr) {
    refused(why, addr);
    ErrorCode ignored;
    if (!tls) {
        // Best effort and never blocking: a full send buffer just means a bare close.
        static const std::string body = ErrorBody("too_many_connections", "too many connections; try again shortly");
        static const std::string answer = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
                                          "Retry-After: 1\r\nConnection: close\r\nContent-Length: " +
                                          std::to_string(body.size()) + "\r\n\r\n" + body;
        socket.non_blocking(true, ignored);
        socket.write_some(asio::buffer(answer), ignored);
    }
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

void Front::Impl::OnAccept(tcp::socket socket) {
    ErrorCode ec;
    auto remote = socket.remote_endpoint(ec);
    if (ec) return;
    std::string addr = remote.address().to_string();
    socket.set_option(tcp::no_delay(true), ec);
    std::shared_ptr<ssl::context> context;
    {
        std::lock_guard lock(mutex);
        if (total >= limits.maxConnections) {
            Refuse(socket, Refusal::Connections, addr);
            return;
        }
        // Creates a zero entry for a new address; the reference stays valid because the lock is
        // held until both counters are raised. `uncapped` is asked only once the cap is reached,
        // and such an address still counts towards the total.
        int& mine = perAddress[addr];
        if (mine >= limits.maxConnectionsPerAddress && !(limits.uncapped && limits.uncapped(addr))) {
            Refuse(socket, Refusal::ConnectionsPerAddress, addr);
            return;
        }
        ++mine;
        ++total;
        // Copied under the lock, so a concurrent ReloadTls affects this connection fully or not at
        // all.
        context = tls;
    }
    std::shared_ptr<SessionBase> session;
    if (context) {
        auto s = std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(*this, std::move(socket), addr, context);
        session = s;
        s->Run();
    } else {
        auto s = std::make_shared<Session<beast::tcp_stream>>(*this, std::move(socket), addr, nullptr);
        session = s;
        s->Run();
    }
    // `session` keeps the object alive until it is listed, even if its callbacks have already
    // finished, so Release cannot erase the entry before it exists. As `session` is declared
    // before the lock, it is dropped after the unlock, and Release can then take the mutex.
    std::lock_guard lock(mutex);
    sessions.emplace(session.get(), session);
}

// A missing `refused` becomes a function that does nothing, so the calls need no test. `early` may
// stay empty, which OnHead checks.
Front::Front(FrontLimits limits, Handler handler, Early early, Refused refused)
    : _impl(std::make_unique<Impl>(limits, std::move(handler), std::move(early),
                                   refused ? std::move(refused) : [](Refusal, const std::string&) {})) {}

Front::~Front() { Stop(); }

namespace {
std::shared_ptr<ssl::context> LoadTls(const std::string& certFile, const std::string& keyFile, std::string& error) {
    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    ErrorCode ec;
    context->use_certificate_chain_file(certFile, ec);
    // Skipped after a certificate error, so `ec` reports the first failure.
    if (!ec) context->use_private_key_file(keyFile, ssl::context::pem, ec);
    if (ec) {
        error = "cannot load the TLS certificate " + certFile + " and key " + keyFile + ": " + ec.message();
        return nullptr;
    }
    return context;
}
}  // namespace

bool Front::Start(const std::string& host, int port, const std::string& certFile, const std::string& keyFile,
                  std::string& error) {
    Impl& f = *_impl;
    if (!certFile.empty()) {
        f.tls = LoadTls(certFile, keyFile, error);
        if (!f.tls) return false;
    }
    ErrorCode ec;
    // make_address accepts numeric addresses only and resolves no names; "localhost" is the one
    // exception, mapped by hand.
    auto address = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
    if (ec) {
        error = "cannot listen on " + host + ":" + std::to_string(port) + ": not a numeric address";
        return false;
    }
    tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    f.acceptor.open(endpoint.protocol(), ec);
    // SO_REUSEADDR only, never SO_REUSEPORT: a second server on a taken port must fail.
    if (!ec) f.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) f.acceptor.bind(endpoint, ec);
    // 511 is the floor: a smaller configured backlog is raised to it.
    if (!ec) f.acceptor.listen(std::max(511, f.limits.backlog), ec);
    if (ec) {
        error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
        ErrorCode ignored;
        f.acceptor.close(ignored);
        return false;
    }
    // Asked of the socket, because port 0 lets the system choose the number.
    f.port = f.acceptor.local_endpoint().port();
    if (f.limits.workers > 0) f.pool = std::make_unique<asio::thread_pool>(static_cast<size_t>(f.limits.workers));
    f.work.emplace(f.ioc.get_executor());
    for (int i = 0; i < std::max(1, f.limits.ioThreads); ++i) {
        f.loops.push_back(std::make_unique<asio::io_context>(1));
        f.loopWork.push_back(asio::make_work_guard(*f.loops.back()));
    }
    // Needs the loops to exist already, as it picks one of them, and comes before the threads so
    // that the first pick races with nothing.
    f.Accept();
    f.ioThreads.emplace_back([&f] { f.ioc.run(); });  // accepts only
    for (auto& loop : f.loops) f.ioThreads.emplace_back([l = loop.get()] { l->run(); });
    f.started = true;
    return true;
}

bool Front::ReloadTls(const std::string& certFile, const std::string& keyFile, std::string& error) {
    // The files are read before the lock is taken, so accepting does not wait for the disk, and a
    // failed load leaves the current context untouched.
    auto context = LoadTls(certFile, keyFile, error);
    if (!context) return false;
    std::lock_guard lock(_impl->mutex);
    _impl->tls = std::move(context);
    return true;
}

// The order is: refuse new work, close waiting connections, wait for the busy ones, then end the
// threads. It must not run on one of those threads, since it joins them. A second call, such as
// the destructor's, returns at once.
void Front::Stop() {
    Impl& f = *_impl;
    if (!f.started) return;
    f.started = false;
    f.stopping = true;
    // Posted because the acceptor and its retry timer are used on the accepting thread. Cancelling
    // the timer keeps a waiting retry from accepting again.
    asio::post(f.ioc, [&f] {
        ErrorCode ignored;
        f.acceptor.close(ignored);
        f.acceptRetry.cancel();
    });
    std::vector<std::shared_ptr<SessionBase>> open;
    {
        std::lock_guard lock(f.mutex);
        for (auto& [raw, weak] : f.sessions)
            if (auto s = weak.lock()) open.push_back(std::move(s));
    }
    for (auto& s : open) s->CloseIfIdle();
    open.clear();  // outside the lock: the last owner of a session releases it
    {
        // With the default limits the wait is at most 10000 + 5000 + 1000 + 1000 = 17000 ms; it
        // ends sooner when the last session releases its count.
        std::unique_lock lock(f.mutex);
        // Requests in flight finish and close; a body still arriving has its own deadline.
        auto longest = Ms(f.limits.bodyDeadlineMs + f.limits.writeDeadlineMs + LingerMs + 1000);
        f.drained.wait_for(lock, longest, [&f] { return f.total == 0; });
    }
    // Before the loops are stopped, because a worker's last step is to post its answer to one of
    // them.
    if (f.pool) f.pool->join();
    f.work.reset();
    f.loopWork.clear();
    f.ioc.stop();
    for (auto& loop : f.loops) loop->stop();
    for (auto& t : f.ioThreads) t.join();
    f.ioThreads.clear();
}

int Front::port() const { return _impl->port; }
bool Front::tls() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->tls != nullptr;
}
// A connection counts from its acceptance until its session is destroyed, so a closing one that
// still lingers is included.
int Front::connections() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->total;
}
int Front::inFlight() const { return _impl->inFlight.load(); }

}  // namespace ftserver
