/*
 * Builds one ServerOptions from environment variables and command-line arguments, and describes
 * the same settings as help text and as JSON for the start-up line. One table of flags drives the
 * parsing, the search for unknown variables and the option list in the help, so a new row reaches
 * all three; the JSON is a separate list kept by hand. Parsing applies the environment first, then
 * the arguments over it, then loads secrets, and last checks settings that depend on each other.
 * The first problem ends it with an error text and no options.
 */
#include "server/http/options.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>

#include "server/core/redis_link.h"
#include "server/http/admin_api.h"
#include "server/http/client_address.h"
#include "server/http/routes.h"

namespace ftserver {

namespace {

// One setting as a table row. The setter turns text into a value, stores it and returns false to
// reject it; it writes no message, since the caller knows whether the text came from a variable or
// a flag and words the error from `arg`.
struct Flag {
    const char* name;  // without "--"
    const char* env;
    const char* arg;
    const char* help;
    // Runs once for the variable and again for each use of the flag, on the same options. A setter
    // that assigns therefore lets the later source win; one that appends needs help from the
    // parser, as trusted-proxy does.
    std::function<bool(ServerOptions&, const std::string&)> set;
};

// Accepts a string only if all of it is a decimal number within min and max. "12x" fails because
// parsing stops before the end, and "+5" fails because from_chars takes no plus sign. `out` may be
// written even on failure ("70000" as a port leaves 70000 there), so use it only after true.
bool ToInt(const std::string& s, int64_t min, int64_t max, int64_t& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && ec == std::errc() && p == s.data() + s.size() && out >= min && out <= max;
}
// The same whole-string rule for fractions, with no upper bound. Negative numbers fail the last
// test, and so does "nan", because comparing it with 0 is false. Exponents are read, so "1e2" is
// 100.
bool ToDouble(const std::string& s, double& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && ec == std::errc() && p == s.data() + s.size() && out >= 0;
}

// "+HH:MM", "-HH:MM" or "Z"/"UTC".
bool ToOffset(const std::string& s, int32_t& minutes) {
    // The names for UTC have no sign or colon to take apart, so they are answered before the
    // fixed-width form is checked.
    if (s == "Z" || s == "UTC" || s == "+00:00") {
        minutes = 0;
        return true;
    }
    // Every position is fixed from here on: sign at 0, colon at 3, six characters in all. "+5:30"
    // is refused; it has to be "+05:30". The size test comes first so that the index reads stay
    // inside the string.
    if (s.size() != 6 || (s[0] != '+' && s[0] != '-') || s[3] != ':') return false;
    int64_t h, m;
    if (!ToInt(s.substr(1, 2), 0, 14, h) || !ToInt(s.substr(4, 2), 0, 59, m)) return false;
    // The sign applies to hours and minutes together: "-03:30" is -(3 * 60 + 30) = -210. Putting
    // it on the hours alone would give -150.
    minutes = static_cast<int32_t>((s[0] == '-' ? -1 : 1) * (h * 60 + m));
    return true;
}

// Built on the first call and shared afterwards, so pointers to its rows stay valid for the life
// of the program; the argument loop relies on that. Row order is also the order in which variables
// are applied and options are listed in the help.
const std::vector<Flag>& Flags() {
    static const std::vector<Flag> flags = {
        {"listen", "FT_LISTEN", "HOST:PORT", "address to serve on (127.0.0.1:8080)",
         [](ServerOptions& o, const std::string& v) {
             // Splits at the last colon, so a bracketed IPv6 host keeps its own: "[::1]:8080"
             // gives host "[::1]" and port 8080. A colon at position 0 would mean an empty host
             // and is refused. Port 0 passes the range check.
             size_t colon = v.rfind(':');
             int64_t port;
             if (colon == std::string::npos || colon == 0 || !ToInt(v.substr(colon + 1), 0, 65535, port)) return false;
             o.http.host = v.substr(0, colon);
             o.http.port = static_cast<int>(port);
             return true;
         }},
        {"data-dir", "FT_DATA_DIR", "DIR", "folder of the SQLite store, leaderboard.db (.)",
         [](ServerOptions& o, const std::string& v) { return !v.empty() && (o.dataDir = v, true); }},
        {"store", "FT_STORE", "sqlite|redis://[USER:PASSWORD@]HOST:PORT[/DB]",
         "where boards live (sqlite); a Redis or a Redis Cluster node",
         [](ServerOptions& o, const std::string& v) {
             // The URL is parsed only to validate it; the option keeps the text, and the password
             // check after the argument loop parses it again.
             if (v != "sqlite" && !ParseRedisUrl(v)) return false;
             o.store = v;
             return true;
         }},
        {"redis-password-file", "FT_REDIS_PASSWORD_FILE", "FILE",
         "the Redis password, read from FILE (or FT_REDIS_PASSWORD; never on the command line)",
         [](ServerOptions& o, const std::string& v) { return !v.empty() && (o.redisPasswordFile = v, true); }},
        {"web", "FT_WEB", "DIR", "serve the web build in DIR (make web: build-web) beside the API",
         [](ServerOptions& o, const std::string& v) { return !v.empty() && (o.webDir = v, true); }},
        {"remote-config", "FT_REMOTE_CONFIG", "FILE", "JSON file of remote configuration values and A/B tests",
         [](ServerOptions& o, const std::string& v) { return !v.empty() && (o.remoteConfigFile = v, true); }},
        {"tls-cert", "FT_TLS_CERT", "FILE", "PEM certificate: serve HTTPS (with --tls-key)",
         [](ServerOptions& o, const std::string& v) { return (o.http.tlsCertFile = v, true); }},
        {"tls-key", "FT_TLS_KEY", "FILE", "PEM private key of --tls-cert",
         [](ServerOptions& o, const std::string& v) { return (o.http.tlsKeyFile = v, true); }},
        {"reset-utc-offset", "FT_RESET_UTC_OFFSET", "+HH:MM", "zone where days and weeks start (+00:00, UTC)",
         [](ServerOptions& o, const std::string& v) { return ToOffset(v, o.service.utcOffsetMinutes); }},
        {"keep-days", "FT_KEEP_DAYS", "N", "past daily boards kept before pruning (14)",
         [](ServerOptions& o, const std::string& v) {
             int64_t n;
             // The pattern of most numeric rows: the assignment runs only when ToInt succeeded,
             // and the trailing `, true` is the result. Without it the assigned number itself
             // would be the result, and a legal 0 would count as a bad value.
             return ToInt(v, 0, 3660, n) && (o.service.keepDailyPeriods = static_cast<int>(n), true);
         }},
        {"keep-weeks", "FT_KEEP_WEEKS", "N", "past weekly boards kept before pruning (8)",
         [](ServerOptions& o, const std::string& v) {
             int64_t n;
             return ToInt(v, 0, 520, n) && (o.service.keepWeeklyPeriods = static_cast<int>(n), true);
         }},
        {"board-limits", "FT_BOARD_LIMITS", "BOARD:MAX[:RISE],...",
         "per board: the highest plausible score and the most one post may raise a best (none)",
         [](ServerOptions& o, const std::string& v) { return !ApplyBoardLimits(v, o.service.boards); }},
        {"session-days", "FT_SESSION_DAYS", "N", "days a session lasts without a sign-in (180)",
         [](ServerOptions& o, const std::string& v) {
             int64_t n;
             // Days are kept as milliseconds, which needs 64 bits: 180 * 86400000 = 15552000000.
             // That is why n is int64_t although the accepted range is small.
             return ToInt(v, 1, 3650, n) && (o.service.sessionTtlMs = n * 86400000, true);
         }},
        {"threads", "FT_THREADS", "N", "threads that serve connections and run requests (8)",
         [](ServerOptions& o, const std::string& v) {
             int64_t n;
             return ToInt(v, 1, 256, n) && (o.http.threads = static_cast<int>(n), true);
         }},
        {"max-body", "FT_MAX_BODY", "BYTES", "largest request body accepted (4096)",
         [](ServerOptions& o, const std::string& v) {
             int64_t n;
             return ToInt(v, 64, 1 << 20, n) && (o.http.maxBodyBytes = static_cast<size_t>(n), true);
         }},
        {"timeout", "FT_TIMEOUT", "SECONDS", "deadline for a request head, again for its body, and for an answer (5)",
         [](ServerOptions& o, const std::string& v) {
             int64_t n;
             if (!ToInt(v, 1, 300, n)) return false;
             // One flag sets both directions, so reading and writing cannot be given different
             // deadlines from here.
             o.http.readTimeoutSeconds = o.http.writeTimeoutSeconds = static_cast<int>(n);
             return true;
         }},
        {"max-connections", "FT_MAX_CONNECTIONS", "N", "open client connections in all (10000)",
         [](ServerOptions& o, const std::string& v) {
             int64_t n;
             return ToInt(v, 1, 1000000, n) && (o.http.maxConnections = static_cast<int>(n), true);
         }},
        {"max-connections-per-address", "FT_MAX_CONNECTIONS_PER_ADDRESS", "N", "open connections from one address (256)",
         [](ServerOptions& o, const std::string& v) {
             int64_t n;
             return ToInt(v, 1, 1000000, n) && (o.http.maxConnectionsPerAddress = static_cast<int>(n), true);
         }},
        {"max-header-bytes", "FT_MAX_HEADER_BYTES", "BYTES", "largest request head: request line and headers (16384)",
         [](ServerOptions& o, const std::string& v) {
             int64_t n;
             return ToInt(v, 1024, 1 << 20, n) && (o.http.maxHeaderBytes = static_cast<size_t>(n), true);
         }},
        {"max-headers", "FT_MAX_HEADERS", "N", "most headers in one request (64)",
         [](ServerOptions& o, const std::string& v) {
             int64_t n;
             return ToInt(v, 8, 10000, n) && (o.http.maxHeaderCount = static_cast<size_t>(n), true);
         }},
        {"rate-per-address", "FT_RATE_PER_ADDRESS", "R", "requests per second per client address, burst 2R (50; 0 off)",
         [](ServerOptions& o, const std::string& v) {
             double r;
             // The burst is derived from the rate, so both change together: "50" allows 100 at
             // once, and "0" makes both 0. Changing the rate elsewhere without the burst would
             // break the ratio that the help text promises.
             return ToDouble(v, r) && (o.http.perAddressPerSecond = r, o.http.perAddressBurst = 2 * r, true);
         }},
        {"rate-per-player", "FT_RATE_PER_PLAYER", "R", "requests per second per player, burst 3R (10; 0 off)",
         [](ServerOptions& o, const std::string& v) {
             double r;
             // As for addresses, but with a factor of 3: "10" gives a burst of 30.
             return ToDouble(v, r) && (o.http.perPlayerPerSecond = r, o.http.perPlayerBurst = 3 * r, true);
         }},
        {"public-boards", "FT_PUBLIC_BOARDS", "on|off", "board pages readable without a token, e.g. for a website (off)",
         [](ServerOptions& o, const std::string& v) {
             // Only these two exact words pass; "true", "1" or "ON" is an error rather than a
             // silent off.
             if (v != "on" && v != "off") return false;
             o.service.publicBoards = v == "on";
             return true;
         }},
        {"admin-token-file", "FT_ADMIN_TOKEN_FILE", "FILE",
         "turns on the admin API with the token in FILE (or FT_ADMIN_TOKEN); off without one",
         [](ServerOptions& o, const std::string& v) { return !v.empty() && (o.adminTokenFile = v, true); }},
        {"admin-listen", "FT_ADMIN_LISTEN", "HOST:PORT", "serve the admin API only here, not on --listen (same address)",
         [](ServerOptions& o, const std::string& v) {
             // The same split as for --listen. A port of 0 or more is what later marks a separate
             // admin address as given, both in the token check and in EffectiveSettings, so 0
             // counts as given too.
             size_t colon = v.rfind(':');
             int64_t port;
             if (colon == std::string::npos || colon == 0 || !ToInt(v.substr(colon + 1), 0, 65535, port)) return false;
             o.http.adminHost = v.substr(0, colon);
             o.http.adminPort = static_cast<int>(port);
             return true;
         }},
        {"max-admin-body", "FT_MAX_ADMIN_BODY", "BYTES", "largest admin request body, an import (8388608)",
         [](ServerOptions& o, const std::string& v) {
             int64_t n;
             // The upper bound is 1 GiB, 1073741824 bytes, written as a 64-bit shift to match the
             // type of ToInt's limits.
             return ToInt(v, 1024, int64_t{1} << 30, n) && (o.http.maxAdminBodyBytes = static_cast<size_t>(n), true);
         }},
        {"trusted-proxy", "FT_TRUSTED_PROXY", "CIDR",
         "a proxy whose X-Forwarded-For names the client; repeat, or commas in FT_ (none: the header is ignored)",
         [](ServerOptions& o, const std::string& v) {
             // Walks the comma-separated pieces. For "a,b" the first pass takes "a" and sets `at`
             // to 2; the second finds no comma, so min() turns npos into the length 3, takes "b"
             // and sets `at` to 4, which ends the loop. Because the test is <=, an empty value or
             // a trailing comma still hands an empty piece to Cidr::Parse.
             for (size_t at = 0; at <= v.size();) {
                 size_t comma = std::min(v.find(',', at), v.size());
                 std::string one = v.substr(at, comma - at);
                 if (!Cidr::Parse(one)) return false;
                 // Appends, unlike the other setters, which is what lets the flag be repeated.
                 // Pieces accepted before a bad one stay in the list, but the parse as a whole
                 // then returns no options.
                 o.http.trustedProxies.push_back(one);
                 at = comma + 1;
             }
             return true;
         }},
        {"retain-players-days", "FT_RETAIN_PLAYERS_DAYS", "N", "remove players not signed in for N days, with their scores (0: keep)",
         [](ServerOptions& o, const std::string& v) {
             int64_t n;
             // 0 stays 0 after the multiplication, so "keep" needs no case of its own. The largest
             // value, 36500 days, is 3153600000000 ms and fits in 64 bits.
             return ToInt(v, 0, 36500, n) && (o.retention.playersNotSeenMs = n * 86400000, true);
         }},
        {"retain-analytics-days", "FT_RETAIN_ANALYTICS_DAYS", "N", "remove analytics records older than N days (0: keep)",
         [](ServerOptions& o, const std::string& v) {
             int64_t n;
             return ToInt(v, 0, 36500, n) && (o.retention.analytics.maxAgeMs = n * 86400000, true);
         }},
        {"analytics-max-mb", "FT_ANALYTICS_MAX_MB", "MB", "analytics records kept at most, oldest removed first (0: no cap)",
         [](ServerOptions& o, const std::string& v) {
             int64_t n;
             // Megabytes become bytes by shifting: 100 gives 104857600. The cap of 1 << 24 MB ends
             // at 1 << 44 bytes, far from overflow.
             return ToInt(v, 0, 1 << 24, n) && (o.retention.analytics.maxBytes = n << 20, true);
         }},
        {"analytics-quota-per-hour", "FT_ANALYTICS_QUOTA_PER_HOUR", "N",
         "analytics records one player may add per clock hour, 429 past it (5000; 0 off)",
         [](ServerOptions& o, const std::string& v) {
             int64_t n;
             return ToInt(v, 0, 100000000, n) && (o.http.analyticsQuotaPerHour = n, true);
         }},
        {"retention-minutes", "FT_RETENTION_MINUTES", "N", "minutes between retention passes (10)",
         [](ServerOptions& o, const std::string& v) {
             int64_t n;
             // Minutes to milliseconds: 10 becomes 600000. The minimum of 1 keeps the interval
             // from being 0.
             return ToInt(v, 1, 10080, n) && (o.retention.intervalMs = n * 60000, true);
         }},
        {"log-requests", "FT_LOG_REQUESTS", "on|off", "one JSON line per request on stdout (on)",
         [](ServerOptions& o, const std::string& v) {
             if (v != "on" && v != "off") return false;
             o.http.logRequests = v == "on";
             return true;
         }},
    };
    return flags;
}

}  // namespace

std::optional<ServerOptions> ParseServerOptions(const std::vector<std::string>& args,
                                                const std::function<const char*(const char*)>& env, std::string& error) {
    ServerOptions o;
    // An empty variable counts as unset, so `FT_LISTEN=` leaves the default in force. An empty
    // value given to a flag does reach the setter, which decides for itself.
    for (const Flag& f : Flags())
        if (const char* v = env(f.env); v && *v && !f.set(o, v)) {
            // Names the variable and the wanted form but leaves out the value, which may be a
            // store URL with a password in it.
            error = std::string(f.env) + ": bad value (want " + f.arg + ")";
            return std::nullopt;
        }
    // Read outside the table because it has no flag of its own; UnknownServerVariables must list
    // it by hand for the same reason.
    if (const char* pw = env("FT_REDIS_PASSWORD")) o.redisPassword = pw;
    bool proxiesFromFlags = false;  // repeated flags add up; the first replaces FT_TRUSTED_PROXY
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Help and version are only noted and parsing goes on, so a bad argument before or after
        // them still makes the call fail.
        if (a == "--help" || a == "-h") {
            o.help = true;
            continue;
        }
        if (a == "--version") {
            o.version = true;
            continue;
        }
        // An argument without the leading "--" gets an empty name, which matches no row and so
        // ends as an unknown option. There are no positional arguments.
        std::string name = a.rfind("--", 0) == 0 ? a.substr(2) : "";
        std::string value;
        bool inlineValue = false;
        // Splits at the first '=', so the value may hold more of them: "--web=a=b" sets web to
        // "a=b". The flag is remembered because "--web=" has a value, an empty one, and must not
        // take the next argument.
        if (size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        const Flag* flag = nullptr;
        for (const Flag& f : Flags())
            if (name == f.name) flag = &f;
        if (!flag) {
            error = "unknown option " + a + " (see --help)";
            return std::nullopt;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value (" + flag->arg + ")";
                return std::nullopt;
            }
            // Takes the next argument whatever it looks like, even one that starts with "--", and
            // steps over it so that the loop does not read it as an option.
            value = args[++i];
        }
        // Has to come before the setter, which appends. With "a" in the variable and the flags "b"
        // and "c", the list is cleared once at "b" and ends as b, c.
        if (std::string_view(flag->name) == "trusted-proxy" && !proxiesFromFlags) {
            o.http.trustedProxies.clear();
            proxiesFromFlags = true;
        }
        if (!flag->set(o, value)) {
            error = a + ": bad value " + MaskRedisUrl(value) + " (want " + flag->arg + ")";  // a URL may hold a password
            return std::nullopt;
        }
    }
    const char* adminToken = env("FT_ADMIN_TOKEN");
    // Without a file name and a non-empty variable the token stays empty, which means the admin
    // API is off. Once either is present, an empty result is a failure instead of a quiet "off".
    if (!o.adminTokenFile.empty() || (adminToken && *adminToken)) {
        o.http.adminToken = LoadAdminToken(o.adminTokenFile, adminToken ? adminToken : "", error);
        if (o.http.adminToken.empty()) return std::nullopt;
    }
    // Comes after the token is loaded because it tests the loaded token, not whether a source was
    // named.
    if (o.http.adminPort >= 0 && o.http.adminToken.empty()) {
        error = "--admin-listen needs an admin token (--admin-token-file or FT_ADMIN_TOKEN)";
        return std::nullopt;
    }
    if (!o.redisPasswordFile.empty()) {
        std::string password = ReadSecretFile(o.redisPasswordFile, "--redis-password-file", error);
        if (password.empty()) return std::nullopt;
        // At this point redisPassword can only hold FT_REDIS_PASSWORD. The file's password is
        // moved in after this test; storing it earlier would make the test trip over it.
        if (!o.redisPassword.empty()) {
            error = "the Redis password is given twice (FT_REDIS_PASSWORD and --redis-password-file)";
            return std::nullopt;
        }
        o.redisPassword = std::move(password);
    }
    // Runs once the variable and the file have been merged, so one comparison covers both against
    // the URL. A URL without a password goes well with either.
    if (auto address = ParseRedisUrl(o.store); address && !address->password.empty() && !o.redisPassword.empty()) {
        error = "the Redis password is given twice (in --store and in FT_REDIS_PASSWORD or --redis-password-file)";
        return std::nullopt;
    }
    // The two tests differ exactly when one file is named and the other is not; both or neither is
    // fine.
    if (o.http.tlsCertFile.empty() != o.http.tlsKeyFile.empty()) {
        error = "--tls-cert and --tls-key go together";
        return std::nullopt;
    }
    // Retention holds its own copy of the session lifetime. It is copied last, after variables and
    // flags, because an earlier copy would miss a later --session-days.
    o.retention.sessionTtlMs = o.service.sessionTtlMs;
    return o;
}

// Strips every trailing CR and LF, so "abc\r\n\n" yields "abc", but keeps spaces and inner line
// breaks as part of the secret. Callers take an empty result as failure, so success must never
// return one.
std::string ReadSecretFile(const std::string& file, const std::string& what, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string secret = text.str();
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
    // A file that did not open leaves the stream in a failed state; the second test catches a file
    // that held nothing but line ends.
    if (!in || secret.empty()) {
        error = what + " " + file + ": cannot read a secret from it (missing, unreadable or empty)";
        return {};
    }
    return secret;
}

std::vector<std::string> UnknownServerVariables(const std::vector<std::string>& environment) {
    std::vector<std::string> unknown;
    for (const std::string& entry : environment) {
        // An entry without '=' is taken whole as the name, since substr accepts npos as its
        // length.
        std::string name = entry.substr(0, entry.find('='));
        // The three names have no row in the table, so they are excused here. A new FT_ variable
        // read outside the table has to be added as well, or it will be reported as unknown.
        if (name.rfind("FT_", 0) != 0 || name == "FT_REDIS_PASSWORD" || name == "FT_ADMIN_TOKEN" || name == "FT_ADMIN_URL")
            continue;
        bool known = false;
        for (const Flag& f : Flags()) known = known || name == f.env;
        if (!known) unknown.push_back(name);
    }
    return unknown;
}

// Turns stored units back into those the flags take: 15552000000 ms / 86400000 is 180 days, and
// bytes >> 20 is megabytes. Secrets appear only as facts about them, such as "on" or "off" for the
// admin token, and a new entry has to keep to that.
nlohmann::json EffectiveSettings(const ServerOptions& o) {
    const HttpConfig& h = o.http;
    // The store's address without any password in it.
    const std::string store = MaskRedisUrl(o.store);
    return {
        {"listen", h.host + ":" + std::to_string(h.port)},
        {"store", store},
        {"data_dir", o.dataDir},
        {"tls", !h.tlsCertFile.empty()},
        {"remote_config", o.remoteConfigFile},
        {"threads", h.threads},
        {"timeout_s", h.readTimeoutSeconds},
        {"max_body", h.maxBodyBytes},
        {"max_header_bytes", h.maxHeaderBytes},
        {"max_headers", h.maxHeaderCount},
        {"max_connections", h.maxConnections},
        {"max_connections_per_address", h.maxConnectionsPerAddress},
        {"backlog", h.backlog},
        {"rate_per_address", h.perAddressPerSecond},
        {"rate_per_player", h.perPlayerPerSecond},
        {"log_requests", h.logRequests},
        {"admin", h.adminToken.empty() ? "off" : "on"},
        {"admin_listen", h.adminPort >= 0 ? h.adminHost + ":" + std::to_string(h.adminPort) : std::string("(with --listen)")},
        {"reset_utc_offset_min", o.service.utcOffsetMinutes},
        {"keep_days", o.service.keepDailyPeriods},
        {"keep_weeks", o.service.keepWeeklyPeriods},
        {"session_days", o.service.sessionTtlMs / 86400000},
        {"trusted_proxies", h.trustedProxies},
        {"analytics_quota_per_hour", h.analyticsQuotaPerHour},
        {"retain_players_days", o.retention.playersNotSeenMs / 86400000},
        {"retain_analytics_days", o.retention.analytics.maxAgeMs / 86400000},
        {"analytics_max_mb", o.retention.analytics.maxBytes >> 20},
        {"retention_minutes", o.retention.intervalMs / 60000},
    };
}

// Takes options and routes from the same tables the server uses, so a new row shows up here
// without an edit. Only the text between the lists is fixed.
std::string ServerHelp() {
    std::string out =
        "fruittank-server: the FruitTank leaderboard service\n\n"
        "usage: fruittank-server [--listen HOST:PORT] [--data-dir DIR] [--store sqlite|redis://HOST:PORT] ...\n\n"
        "Options (each also an environment variable; a flag wins):\n";
    for (const Flag& f : Flags()) {
        std::string left = std::string("  --") + f.name + " " + f.arg;
        // Pads the left column to 40, or to one space past a longer entry: "  --web DIR" grows
        // from 11 to 40, while the 55 characters of --store become 56 and still stay apart from
        // the help text.
        left.resize(std::max<size_t>(left.size() + 1, 40), ' ');
        out += left + f.help + "  [" + f.env + "]\n";
    }
    // These two are written out because the parser handles them before it looks in the table, so
    // they have no row to print.
    out += "  --version                             the version and build, then exit\n"
           "  --help                                this text\n\nRoutes (JSON; the session token goes in \"Authorization: Bearer <token>\"):\n";
    for (const auto& r : Routes()) {
        std::string left = std::string("  ") + r.method + " " + r.pattern;
        left.resize(std::max<size_t>(left.size() + 1, 52), ' ');
        out += left + r.summary + "\n";
    }
    out += "\nAdmin routes (with --admin-token-file or FT_ADMIN_TOKEN; \"Authorization: Bearer <admin token>\"):\n";
    for (const auto& r : AdminRoutes()) {
        std::string left = std::string("  ") + r.method + " " + r.pattern;
        left.resize(std::max<size_t>(left.size() + 1, 52), ' ');
        out += left + r.summary + "\n";
    }
    out += "\nfruittank-server admin --help: the command line for these routes.\n";
    out += "\nSIGTERM or SIGINT: stop accepting, finish requests in flight, exit 0.\n"
           "SIGHUP: load --remote-config and the TLS certificate and key again (the old ones stay if the new fail).\n";
    return out;
}

}  // namespace ftserver
