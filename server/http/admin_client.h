#pragma once
// `fruittank-server admin ...`: the admin API from a shell, over HTTP(S) with a client
// of our own. The token comes from a file or FT_ADMIN_TOKEN, never from the command line,
// and is never printed.
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace ftserver {

struct AdminReply {
    int status = 0;
    std::string body;
};

/// One request to `url` ("http://HOST:PORT" or "https://HOST:PORT"; HTTPS checks the
/// certificate against the system's authorities, or `caFile`). False, with why, when no
/// answer came.
bool AdminRequest(const std::string& url, const std::string& caFile, const std::string& method, const std::string& target,
                  const std::string& token, const std::string& actor, const std::string& body, AdminReply& reply,
                  std::string& error);

/// Runs `admin ARGS...` (args without the word "admin"): 0 when the server did it, 1 when
/// it refused (its message on `err`), 2 for a bad command line or no answer.
int RunAdminCommand(const std::vector<std::string>& args, const std::function<const char*(const char*)>& env, std::istream& in,
                    std::ostream& out, std::ostream& err);

std::string AdminHelp();

}  // namespace ftserver
