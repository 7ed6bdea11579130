#pragma once
// A server on a loopback port that answers every request in one bad way, as real
// networks and misconfigured servers do: nothing at all, a trickle, random bytes, a
// wrong or foreign body, a redirect, or an error status. It records what it was sent
// (request line and Authorization header) so tests can see where secrets went.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace standin {

enum class Mode {
    Down,        // nobody listens on the port
    BlackHole,   // takes the connection and the request, answers nothing
    Trickle,     // a 200 whose body comes a byte at a time, never ending
    RandomBytes, // noise, then the connection is closed
    WrongBody,   // 200 with JSON that is not the answer asked for
    Redirect,    // 302 to another server
    Status401,
    Status404,   // a front's own HTML "not found"
    Status429,
    Status500,
    ProxyPage,   // 200 with a captive portal's HTML page
};

inline const char* Name(Mode m) {
    static const char* const names[] = {"down",     "black_hole", "trickle", "random_bytes", "wrong_body", "redirect",
                                        "status_401", "status_404", "status_429", "status_500", "proxy_page"};
    return names[static_cast<int>(m)];
}

inline void PrintTo(Mode m, std::ostream* os) { *os << Name(m); }

struct Seen {
    std::string requestLine;  // "POST /level-log HTTP/1.1"
    std::string authorization;
};

class Server {
public:
    Server(int port, Mode mode) : _port(port), _mode(mode) {}
    ~Server() { Stop(); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool Start() {
        if (_mode == Mode::Down) return true;
        _listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        // As the real service's front does: its closed connections may linger on the port.
        ::setsockopt(_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(_listen, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(_port));
        if (::bind(_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(_listen, 64) != 0) {
            ::close(_listen);
            _listen = -1;
            return false;
        }
        _thread = std::thread([this] { Accept(); });
        return true;
    }
    void Stop() {
        _stop = true;
        if (_thread.joinable()) _thread.join();
        for (auto& t : _connections) t.join();
        _connections.clear();
        if (_listen >= 0) ::close(_listen);
        _listen = -1;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    /// Requests whose line starts with `prefix` ("POST /v1/auth"), received so far.
    int Count(const std::string& prefix) {
        std::lock_guard lock(_mutex);
        int n = 0;
        for (const Seen& s : _seen) n += s.requestLine.rfind(prefix, 0) == 0;
        return n;
    }
    std::vector<Seen> seen() {
        std::lock_guard lock(_mutex);
        return _seen;
    }

private:
    void Accept() {
        while (!_stop) {
            pollfd p{_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int fd = ::accept(_listen, nullptr, nullptr);
            if (fd < 0) continue;
            _connections.emplace_back([this, fd] { Serve(fd); });
        }
    }
    // Reads one request (headers and a Content-Length body); false when the peer left.
    bool ReadRequest(int fd, std::string& buffer) {
        for (;;) {
            const size_t end = buffer.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t length = 0;
                std::string lower = buffer.substr(0, end);
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (size_t at = lower.find("content-length:"); at != std::string::npos)
                    length = std::strtoul(lower.c_str() + at + 15, nullptr, 10);
                if (buffer.size() >= end + 4 + length) {
                    Record(buffer.substr(0, end));
                    buffer.erase(0, end + 4 + length);
                    return true;
                }
            }
            pollfd p{fd, POLLIN, 0};
            if (_stop) return false;
            if (::poll(&p, 1, 20) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<size_t>(n));
        }
    }
    void Record(const std::string& head) {
        Seen s;
        s.requestLine = head.substr(0, head.find("\r\n"));
        size_t at = 0;
        while ((at = head.find("\r\n", at)) != std::string::npos) {
            at += 2;
            if (strncasecmp(head.c_str() + at, "Authorization:", 14) == 0) {
                const size_t eol = head.find("\r\n", at);
                s.authorization = head.substr(at + 14, eol == std::string::npos ? std::string::npos : eol - at - 14);
                while (!s.authorization.empty() && s.authorization.front() == ' ') s.authorization.erase(0, 1);
            }
        }
        std::lock_guard lock(_mutex);
        _seen.push_back(std::move(s));
    }
    void Send(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }
    static std::string Answer(int status, const char* reason, const std::string& type, const std::string& body,
                              const std::string& extra = {}) {
        return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
    }
    void Serve(int fd) {
        std::string buffer;
        std::mt19937 noise(static_cast<unsigned>(fd));
        while (!_stop && ReadRequest(fd, buffer)) {
            switch (_mode) {
                case Mode::Down:
                    break;
                case Mode::BlackHole:
                    while (!_stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    break;
                case Mode::Trickle:
                    Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{");
                    while (!_stop) {
                        Send(fd, " ");
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                    break;
                case Mode::RandomBytes: {
                    std::string junk(512, '\0');
                    for (char& c : junk) c = static_cast<char>(noise());
                    Send(fd, junk);
                    ::close(fd);
                    return;
                }
                case Mode::WrongBody:
                    Send(fd, Answer(200, "OK", "application/json", R"({"ok":true,"status":"received"})"));
                    continue;
                case Mode::Redirect:
                    Send(fd, Answer(302, "Found", "text/html", "<a href=\"http://127.0.0.1:9/\">moved</a>",
                                    "Location: http://127.0.0.1:9/elsewhere\r\n"));
                    continue;
                case Mode::Status401:
                    Send(fd, Answer(401, "Unauthorized", "application/json", R"({"error":"bad_token","message":"no"})"));
                    continue;
                case Mode::Status404:
                    Send(fd, Answer(404, "Not Found", "text/html", "<html><body><h1>404 Not Found</h1>nginx</body></html>"));
                    continue;
                case Mode::Status429:
                    Send(fd, Answer(429, "Too Many Requests", "application/json", R"({"error":"rate_limited"})",
                                    "Retry-After: 1\r\n"));
                    continue;
                case Mode::Status500:
                    Send(fd, Answer(500, "Internal Server Error", "text/plain", "upstream failed"));
                    continue;
                case Mode::ProxyPage:
                    Send(fd, Answer(200, "OK", "text/html",
                                    "<html><head><title>Sign in to Wi-Fi</title></head><body>Accept the terms</body></html>"));
                    continue;
            }
            break;
        }
        ::close(fd);
    }

    int _port;
    Mode _mode;
    int _listen = -1;
    std::atomic<bool> _stop{false};
    std::thread _thread;
    std::vector<std::thread> _connections;  // touched by the accepting thread, then by Stop
    std::mutex _mutex;
    std::vector<Seen> _seen;
};

}  // namespace standin
