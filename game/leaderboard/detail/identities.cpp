/*
 * Keeps one player identity per origin in memory and mirrors the whole map to a JSON file. Load
 * names that file, so until it has run Put and Erase change memory only and return false. Both
 * update the map first and then have Write replace the file as a whole.
 */
#include "game/leaderboard/detail/identities.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/log.h"

namespace leaderboard_detail {

void Identities::Load(const std::filesystem::path& dir) {
    _file = dir / FileName;
    _byOrigin.clear();
    _readOnly = false;
    std::error_code ec;
    // No file yet is a normal start: the map is empty and the first Put creates it.
    if (!std::filesystem::exists(_file, ec)) return;
    std::ifstream in(_file);
    std::stringstream text;
    text << in.rdbuf();
    const auto j = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    if (!in || j.is_discarded() || !j.is_object() || !j.contains("origins") || !j["origins"].is_object()) {
        // Someone's players may be in there: leave it for a look rather than overwrite it.
        engine::Log::Error("LEADERBOARD: %s is unreadable; kept as it is, players of this run are not remembered",
                           _file.string().c_str());
        _readOnly = true;
        return;
    }
    for (auto it = j["origins"].begin(); it != j["origins"].end(); ++it) {
        const auto& v = it.value();
        // A malformed entry is skipped by itself; the other origins still load.
        if (!v.is_object() || !v.contains("playerId") || !v["playerId"].is_string() || !v.contains("deviceCredential") ||
            !v["deviceCredential"].is_string())
            continue;
        _byOrigin[it.key()] = {v["playerId"].get<std::string>(), v["deviceCredential"].get<std::string>()};
    }
}

std::optional<Identity> Identities::Find(const std::string& origin) const {
    auto it = _byOrigin.find(origin);
    if (it == _byOrigin.end()) return std::nullopt;
    return it->second;
}

// False means not saved, yet Find returns the new identity for the rest of the run.
bool Identities::Put(const std::string& origin, Identity identity) {
    _byOrigin[origin] = std::move(identity);
    return Write();
}

// An unknown origin counts as done and causes no write.
bool Identities::Erase(const std::string& origin) {
    if (!_byOrigin.erase(origin)) return true;
    return Write();
}

bool Identities::Write() {
    if (_file.empty() || _readOnly) return false;
    nlohmann::json origins = nlohmann::json::object();
    for (const auto& [origin, id] : _byOrigin)
        origins[origin] = {{"playerId", id.playerId}, {"deviceCredential", id.deviceCredential}};
    const std::string text = nlohmann::json{{"origins", origins}}.dump(1);
    const std::string tmp = _file.string() + ".tmp";
    // Owner-only from its creation; written whole, then moved over the old one.
    const mode_t old = umask(077);
    std::FILE* f = std::fopen(tmp.c_str(), "w");
    umask(old);
    if (!f) {
        engine::Log::Error("LEADERBOARD: cannot keep the players in %s", tmp.c_str());
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
    ok = ok && ::fsync(fileno(f)) == 0;  // on disk before it replaces the old one
    // The close stands first in the expression so that it also runs after a failed write or sync;
    // its own failure counts too.
    ok = (std::fclose(f) == 0) && ok;
    // The temporary file sits in the same directory, so the rename swaps it in at one stroke, and
    // any failure up to here leaves the old file untouched.
    if (!ok || std::rename(tmp.c_str(), _file.string().c_str()) != 0) {
        engine::Log::Error("LEADERBOARD: cannot keep the players in %s", _file.string().c_str());
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace leaderboard_detail
