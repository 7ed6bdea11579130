#pragma once
// The connection layer (Boost.Beast over Asio): a few event loops, a thread each, wait for
// bytes on every connection at once, and a request runs only once it is complete. A slow
// or idle client therefore holds a socket and a small buffer, never a thread. Every wait has a
// deadline, every head a size and count cap, and an answer given before the body was read
// closes the connection, so unread bytes are never taken for the next request.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ftserver {

struct FrontLimits {
    int headDeadlineMs = 5000;   // the whole request head, from the first wait (and a kept-alive idle wait)
    int bodyDeadlineMs = 10000;  // the whole body, from the end of the head
    int writeDeadlineMs = 5000;
    size_t maxHeaderBytes = 16 * 1024;  // request line and every header together
    size_t maxHeaderCount = 64;
    size_t maxBodyBytes = 256 * 1024;
    int maxConnections = 10000;
    int maxConnectionsPerAddress = 256;
    /// Addresses the per-address cap does not apply to: a trusted proxy carries many clients.
    std::function<bool(const std::string& address)> uncapped;
    int backlog = 511;
    int ioThreads = 2;  // event loops; connections are dealt to them in turn
    int workers = 8;    // 0: requests run on the loop that read them
};

struct FrontRequest {
    std::string method, target, remoteAddr;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// The first header of that name (case-insensitive), or null.
    const std::string* Header(std::string_view name) const;
};

struct FrontAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
};

/// Why the connection layer turned a client away by itself (for metrics).
enum class Refusal { Connections, ConnectionsPerAddress, HeaderBytes, HeaderCount, HeadDeadline, BodyDeadline, BodyBytes, Malformed };
const char* RefusalName(Refusal r);

class Front {
public:
    /// Runs on a worker thread (or an I/O thread when there are no workers) and may
    /// block (the store).
    using Handler = std::function<FrontAnswer(const FrontRequest&)>;
    /// Runs on an I/O thread once the head is read, before the body (which is still
    /// empty): an answer here is sent at once and closes the connection. Must not block.
    using Early = std::function<std::optional<FrontAnswer>(const FrontRequest&)>;
    /// A refusal the connection layer made by itself; called on an I/O thread.
    using Refused = std::function<void(Refusal, const std::string& addr)>;

    Front(FrontLimits limits, Handler handler, Early early, Refused refused);
    ~Front();
    Front(const Front&) = delete;
    Front& operator=(const Front&) = delete;

    /// Binds (port 0: any free one), listens and starts the threads. HTTPS when given a
    /// certificate and a key. False, with why, when the address is taken or the files
    /// do not load; nothing is left running then.
    bool Start(const std::string& host, int port, const std::string& certFile, const std::string& keyFile,
               std::string& error);
    /// Loads a new certificate and key for connections accepted from now on; on failure
    /// the old ones stay in use.
    bool ReloadTls(const std::string& certFile, const std::string& keyFile, std::string& error);
    /// Stops accepting, closes idle connections, lets requests in flight finish, joins.
    void Stop();
    int port() const;
    bool tls() const;
    /// Connections open now, and requests between their head and their answer.
    int connections() const;
    int inFlight() const;

    struct Impl;

private:
    std::unique_ptr<Impl> _impl;
};

}  // namespace ftserver
