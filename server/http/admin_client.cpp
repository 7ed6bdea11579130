/*
 * Runs one operator command as one HTTP request to a server's admin API. RunAdminCommand reads the
 * environment and the arguments, has LoadAdminToken vet the token, turns the command into a
 * method, target and body, and passes them to AdminRequest. That parses the URL, opens a plain or
 * TLS connection and lets Exchange send the request and read the answer. AdminRequest tells only
 * whether an answer came; RunAdminCommand judges the HTTP status and picks the exit status. Wrong
 * argument counts and an unusable token are reported before any connection is opened.
 */
#include "server/http/admin_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "server/http/admin_api.h"

namespace ftserver {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr auto Timeout = std::chrono::seconds(30);
// This is 536870912 bytes. Beast's default limit for a response body is 8 MB, which a longer
// export would exceed. The body is held in memory whole.
constexpr size_t MaxAnswerBytes = size_t{512} << 20;  // an export of a large board

struct Url {
    bool tls = false;
    std::string host, port;
};

// Expects a fresh Url: the http branch does not clear tls, and a false result can leave out half
// filled.
bool ParseUrl(const std::string& url, Url& out) {
    std::string rest;
    if (url.rfind("http://", 0) == 0) {
        rest = url.substr(7);
    } else if (url.rfind("https://", 0) == 0) {
        out.tls = true;
        rest = url.substr(8);
    } else {
        return false;
    }
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.empty() || rest.find('/') != std::string::npos || rest.find('@') != std::string::npos) return false;
    size_t colon = rest.rfind(':');
    // An IPv6 address has colons of its own, so the port's colon counts only right after the
    // bracket. In "[::1]:8443" the "]:" is at 4 and the colon at 5, giving host "[::1]" and port
    // "8443"; "[::1]" alone takes the default port.
    if (rest.front() == '[') colon = rest.find("]:") == std::string::npos ? std::string::npos : rest.find("]:") + 1;
    out.host = colon == std::string::npos ? rest : rest.substr(0, colon);
    out.port = colon == std::string::npos ? (out.tls ? "443" : "80") : rest.substr(colon + 1);
    if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']') out.host = out.host.substr(1, out.host.size() - 2);
    int port = 0;
    auto [p, ec] = std::from_chars(out.port.data(), out.port.data() + out.port.size(), port);
    // The whole port text must be a number from 1 to 65535. "host:" leaves it empty, which
    // from_chars rejects.
    return !out.host.empty() && ec == std::errc() && p == out.port.data() + out.port.size() && port > 0 && port <= 65535;
}

// The first stream carries the HTTP, tcpStream is the TCP layer beneath it; without TLS both are
// the same object. True means an answer was read, whatever its status, and only then is reply
// filled.
template <class Stream>
bool Exchange(Stream& stream, beast::tcp_stream& tcpStream, const http::request<http::string_body>& req, AdminReply& reply,
              std::string& error) {
    beast::error_code ec;
    tcpStream.expires_after(Timeout);
    http::write(stream, req, ec);
    if (ec) {
        error = "send: " + ec.message();
        return false;
    }
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(MaxAnswerBytes);
    tcpStream.expires_after(Timeout);
    http::read(stream, buffer, parser, ec);
    if (ec) {
        error = "read: " + ec.message();
        return false;
    }
    reply.status = static_cast<int>(parser.get().result_int());
    reply.body = std::move(parser.get().body());
    return true;
}

// Each path segment is sent as it is typed, with anything that would change the path escaped.
std::string Segment(const std::string& s) {
    std::string out;
    // Unsigned so that a byte above 0x7f prints as two digits, 0xC3 as %C3. A negative char would
    // widen to FFFFFFC3 and overrun the three characters hex has room for. A slash becomes %2F and
    // cannot start a new segment.
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
            c == '~' || c == ':') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

bool AdminRequest(const std::string& url, const std::string& caFile, const std::string& method, const std::string& target,
                  const std::string& token, const std::string& actor, const std::string& body, AdminReply& reply,
                  std::string& error) {
    Url u;
    if (!ParseUrl(url, u)) {
        error = "the server URL must be http://HOST:PORT or https://HOST:PORT";
        return false;
    }
    http::request<http::string_body> req{http::string_to_verb(method), target, 11};
    req.set(http::field::host, u.host + ":" + u.port);
    req.set(http::field::authorization, "Bearer " + token);
    req.set(http::field::user_agent, "fruittank-server-admin");
    req.set("X-Admin-Actor", actor);
    req.set(http::field::connection, "close");
    // A ban is a POST without a body, so it comes through here too and gets a Content-Length of 0.
    // prepare_payload works out the length, so it must follow the body's assignment.
    if (!body.empty() || method == "POST") {
        req.set(http::field::content_type, "application/x-ndjson");
        req.body() = body;
        req.prepare_payload();
    }
    // Calls given ec report through it; the catch is for those that throw, such as building the
    // TLS context.
    try {
        asio::io_context io;
        tcp::resolver resolver(io);
        beast::error_code ec;
        auto endpoints = resolver.resolve(u.host, u.port, ec);
        if (ec) {
            error = "resolve " + u.host + ": " + ec.message();
            return false;
        }
        beast::tcp_stream tcpStream(io);
        tcpStream.expires_after(Timeout);
        tcpStream.connect(endpoints, ec);
        if (ec) {
            error = "connect " + url + ": " + ec.message();
            return false;
        }
        if (!u.tls) return Exchange(tcpStream, tcpStream, req, reply, error);
        asio::ssl::context context(asio::ssl::context::tls_client);
        if (caFile.empty())
            context.set_default_verify_paths(ec);
        else
            context.load_verify_file(caFile, ec);
        if (ec) {
            error = "certificate authorities: " + ec.message();
            return false;
        }
        // verify_peer checks that the certificate leads to a known authority,
        // host_name_verification that it was issued for this host; without the latter, another
        // host's valid certificate would pass. The mode must be set before the stream is made,
        // which takes it over from the context, and the server name and callback before the
        // handshake.
        context.set_verify_mode(asio::ssl::verify_peer);
        // Holds tcpStream by reference, so tcpStream must outlive it.
        beast::ssl_stream<beast::tcp_stream&> stream(tcpStream, context);
        SSL_set_tlsext_host_name(stream.native_handle(), u.host.c_str());
        stream.set_verify_callback(asio::ssl::host_name_verification(u.host));
        tcpStream.expires_after(Timeout);
        stream.handshake(asio::ssl::stream_base::client, ec);
        if (ec) {
            error = "TLS: " + ec.message();
            return false;
        }
        return Exchange(stream, tcpStream, req, reply, error);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

// Written by hand: a command or option added to RunAdminCommand must be added here as well.
std::string AdminHelp() {
    return "usage: fruittank-server admin [--url URL] [--admin-token-file FILE] [--ca-file FILE] [--actor NAME] COMMAND\n\n"
           "The token comes from --admin-token-file, FT_ADMIN_TOKEN_FILE or FT_ADMIN_TOKEN (never an argument).\n"
           "URL: --url, else FT_ADMIN_URL, else http://127.0.0.1:8080. ACTOR (for the audit log): --actor, else $USER.\n\n"
           "Commands:\n"
           "  players [recent|jump] [--limit N]     players by latest sign-in, or by largest rise of a best\n"
           "  ban PLAYER                            off every board, posts refused\n"
           "  unban PLAYER                          lift a ban; the player's entries come back\n"
           "  erase PLAYER                          delete the player and every entry of theirs\n"
           "  delete-entry BOARD VERSION PLAYER     delete one entry (VERSION: 2026-12-24, all, current)\n"
           "  reset BOARD VERSION                   empty one period of a board\n"
           "  export BOARD VERSION [--format jsonl|csv]   the board to stdout\n"
           "  import BOARD VERSION FILE             JSON lines as exported (FILE or - for stdin); all or nothing\n\n"
           "Exit status: 0 done, 1 refused by the server (its message on stderr), 2 bad usage or no answer.\n";
}

int RunAdminCommand(const std::vector<std::string>& argsIn, const std::function<const char*(const char*)>& env, std::istream& in,
                    std::ostream& out, std::ostream& err) {
    auto getenv = [&](const char* n) -> std::string {
        const char* v = env(n);
        return v ? v : "";
    };
    std::string url = getenv("FT_ADMIN_URL"), tokenFile = getenv("FT_ADMIN_TOKEN_FILE"), caFile, actor = getenv("USER");
    if (actor.empty()) actor = getenv("LOGNAME");
    std::string format = "jsonl", limit = "50";
    std::vector<std::string> words;
    for (size_t i = 0; i < argsIn.size(); ++i) {
        const std::string& a = argsIn[i];
        // Moves i past the value, so the loop does not read it again: "--limit --url" sets the
        // limit to "--url". False when no argument is left.
        auto value = [&](std::string& into) {
            if (i + 1 >= argsIn.size()) return false;
            into = argsIn[++i];
            return true;
        };
        bool ok = true;
        if (a == "--help" || a == "-h") {
            out << AdminHelp();
            return 0;
        } else if (a == "--url") {
            ok = value(url);
        } else if (a == "--admin-token-file") {
            ok = value(tokenFile);
        } else if (a == "--ca-file") {
            ok = value(caFile);
        } else if (a == "--actor") {
            ok = value(actor);
        } else if (a == "--format") {
            ok = value(format);
        } else if (a == "--limit") {
            ok = value(limit);
        } else if (a == "--token" || a.rfind("--token=", 0) == 0) {
            err << "admin: the token is never an argument (it would show in the process list); use --admin-token-file or "
                   "FT_ADMIN_TOKEN\n";
            return 2;
        } else if (a.rfind("--", 0) == 0 && a != "--") {
            err << "admin: unknown option " << a << "\n";
            return 2;
        } else {
            // A lone "-" lands here, as import needs for stdin, and so does "--".
            words.push_back(a);
        }
        if (!ok) {
            err << "admin: " << a << " needs a value\n";
            return 2;
        }
    }
    if (url.empty()) url = "http://127.0.0.1:8080";
    if (words.empty()) {
        err << AdminHelp();
        return 2;
    }
    std::string error;
    const std::string token = LoadAdminToken(tokenFile, getenv("FT_ADMIN_TOKEN"), error);
    if (token.empty()) {
        // With no source set at all, the message lists the three places a token can come from;
        // otherwise LoadAdminToken's own reason is shown.
        err << "admin: " << (tokenFile.empty() && getenv("FT_ADMIN_TOKEN").empty()
                                  ? std::string("no admin token: --admin-token-file FILE, FT_ADMIN_TOKEN_FILE or FT_ADMIN_TOKEN")
                                  : error)
            << "\n";
        return 2;
    }
    const std::string& cmd = words[0];
    auto need = [&](size_t n) {
        if (words.size() == n + 1) return true;
        err << "admin: " << cmd << " takes " << n << " argument" << (n == 1 ? "" : "s") << " (see admin --help)\n";
        return false;
    };
    std::string method, target, body;
    // Built before the command is known. The commands that use it call need(2) or need(3) first,
    // so it is never empty there; keep that check ahead of any new use.
    const std::string board = words.size() > 2 ? "/admin/v1/boards/" + Segment(words[1]) + "/versions/" + Segment(words[2]) : "";
    if (cmd == "players") {
        if (words.size() > 2) {
            err << "admin: players takes recent or jump (see admin --help)\n";
            return 2;
        }
        method = "GET";
        // The order and limit go out unchecked for the server to judge; Segment keeps an & in them
        // from adding a parameter.
        target = "/admin/v1/players?order=" + Segment(words.size() > 1 ? words[1] : "recent") + "&limit=" + Segment(limit);
    } else if (cmd == "ban" || cmd == "unban") {
        if (!need(1)) return 2;
        method = "POST";
        target = "/admin/v1/players/" + Segment(words[1]) + "/" + cmd;
    } else if (cmd == "erase") {
        if (!need(1)) return 2;
        method = "DELETE";
        target = "/admin/v1/players/" + Segment(words[1]);
    } else if (cmd == "delete-entry") {
        if (!need(3)) return 2;
        method = "DELETE";
        target = board + "/scores/" + Segment(words[3]);
    } else if (cmd == "reset") {
        if (!need(2)) return 2;
        method = "DELETE";
        target = board + "/scores";
    } else if (cmd == "export") {
        if (!need(2)) return 2;
        method = "GET";
        // Sends neither offset nor limit, so the server's defaults apply and --limit does not
        // affect an export.
        target = board + "/export?format=" + Segment(format);
    } else if (cmd == "import") {
        if (!need(3)) return 2;
        method = "POST";
        target = board + "/import";
        std::ostringstream all;
        if (words[3] == "-") {
            all << in.rdbuf();
        } else {
            std::ifstream file(words[3], std::ios::binary);
            if (!file) {
                err << "admin: cannot read " << words[3] << "\n";
                return 2;
            }
            all << file.rdbuf();
        }
        body = all.str();
    } else {
        err << "admin: unknown command " << cmd << " (see admin --help)\n";
        return 2;
    }
    AdminReply reply;
    // Failure here means no full answer was read. It does not prove that the server did nothing,
    // since the request may have arrived.
    if (!AdminRequest(url, caFile, method, target, token, actor, body, reply, error)) {
        err << "admin: " << error << "\n";
        return 2;
    }
    if (reply.status >= 200 && reply.status < 300) {
        out << reply.body;
        // Added only when lacking, so an export that already ends in a newline is written byte for
        // byte.
        if (!reply.body.empty() && reply.body.back() != '\n') out << "\n";
        return 0;
    }
    // With exceptions off, a body that is not JSON, such as a proxy's error page, parses to a
    // discarded value; is_object is then false and only the status is printed.
    auto j = nlohmann::json::parse(reply.body, nullptr, false);
    if (j.is_object() && j.contains("message") && j["message"].is_string())
        err << "admin: " << reply.status << " " << j.value("error", "") << ": " << j["message"].get<std::string>() << "\n";
    else
        err << "admin: the server answered " << reply.status << "\n";
    return 1;
}

}  // namespace ftserver
