#pragma once
// The service inside another program (the game's default when no shared server is
// configured): SQLite in `dataDir`, HTTP on 127.0.0.1 at a free port.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ftserver {

/// The per-player request limit. None by default: the built-in service serves one
/// player, its own game, on loopback (a fast-forwarded run sends faster than a person).
struct EmbeddedLimits {
    double perPlayerPerSecond = 0, perPlayerBurst = 0;
    std::string boardLimits;  // plausibility limits, as --board-limits takes them (none)
};

class EmbeddedServer {
public:
    /// Null (and why) when the store cannot be opened or no port is free.
    static std::unique_ptr<EmbeddedServer> Start(const std::filesystem::path& dataDir, std::string& error,
                                                 const EmbeddedLimits& limits = {});
    ~EmbeddedServer();
    /// "http://127.0.0.1:<port>"
    const std::string& url() const { return _url; }
    /// What opening its files found (read only, damaged and set aside), for the game's log.
    const std::vector<std::string>& notes() const { return _notes; }

private:
    EmbeddedServer() = default;
    struct Parts;
    std::unique_ptr<Parts> _parts;
    std::string _url;
    std::vector<std::string> _notes;
};

}  // namespace ftserver
