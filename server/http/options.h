#pragma once
// fruittank-server's settings: every one a flag, and an environment variable
// (FT_<FLAG>, e.g. FT_LISTEN) that a flag overrides.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "server/core/retention.h"
#include "server/core/service.h"
#include "server/http/http_service.h"

namespace ftserver {

struct ServerOptions {
    HttpConfig http;
    ServiceConfig service;
    RetentionConfig retention;  // sessionTtlMs is the service's
    std::string dataDir = ".";
    std::string store = "sqlite";  // or redis://[USER:PASSWORD@]HOST:PORT[/DB]
    std::string remoteConfigFile;  // values served by the configuration endpoint
    std::string webDir;            // the web build, served beside the API (empty: none)
    std::string redisPassword;     // FT_REDIS_PASSWORD or the file's: secrets stay off command lines
    std::string redisPasswordFile;
    std::string adminTokenFile;    // the admin token: this file, else FT_ADMIN_TOKEN (never a flag's value)
    bool help = false;
    bool version = false;
};

/// `env` looks a variable up (getenv in the program, a map in tests). On failure
/// returns nullopt and sets `error`.
std::optional<ServerOptions> ParseServerOptions(const std::vector<std::string>& args,
                                                const std::function<const char*(const char*)>& env, std::string& error);
/// The FT_* names among `environment` ("NAME=value" entries) that no setting reads:
/// most likely typing slips, which would otherwise leave a default in force unseen.
std::vector<std::string> UnknownServerVariables(const std::vector<std::string>& environment);
/// The settings in effect, for the start-up line (no secrets).
nlohmann::json EffectiveSettings(const ServerOptions& o);
/// The --help text: every flag and every route.
std::string ServerHelp();

/// A secret kept in a file (a password, a token): its whole text less the line end. Empty
/// (with `error` saying why, naming `what` and the file) when it cannot be read or is empty.
std::string ReadSecretFile(const std::string& file, const std::string& what, std::string& error);

}  // namespace ftserver
