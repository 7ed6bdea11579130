#pragma once
// The players this device is, one per server origin: each origin's player id and the
// long-lived device credential that signs it in again. One owner-only file beside the
// saves ("leaderboard_identities"), written whole and moved over the old one, so a
// crash leaves either the old or the new file. A credential is only ever given to the
// origin it is kept under.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace leaderboard_detail {

struct Identity {
    std::string playerId;
    std::string deviceCredential;
};

class Identities {
public:
    static constexpr const char* FileName = "leaderboard_identities";

    /// Reads dir/leaderboard_identities (none yet: empty). A file that cannot be read
    /// is kept as it is and nothing is written over it this run (logged once).
    void Load(const std::filesystem::path& dir);
    std::optional<Identity> Find(const std::string& origin) const;
    /// Keeps (or replaces) one origin's identity and writes the file; false when it
    /// could not be written (logged).
    bool Put(const std::string& origin, Identity identity);
    /// Only for a player its own server said no longer exists.
    bool Erase(const std::string& origin);
    size_t size() const { return _byOrigin.size(); }

private:
    bool Write();

    std::filesystem::path _file;
    std::map<std::string, Identity> _byOrigin;
    bool _readOnly = false;  // the file on disk could not be read: never overwritten
};

}  // namespace leaderboard_detail
