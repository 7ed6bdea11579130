/*
 * Keeps finished games on disk as one file each, with the play order and score held in the file
 * name. SaveReplay encodes a game, writes it under a temporary name, renames it into place and
 * then calls PruneReplays. Both find existing files through ListKept, so the folder itself is the
 * only state carried between calls. LoadReplay goes the other way, checking the size and handing
 * the bytes to replay::Parse.
 */
#include "game/replay/replay_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "engine/core/log.h"

namespace fs = std::filesystem;

namespace {

struct Kept {
    fs::path path;
    uint64_t index = 0;
    int64_t score = 0;
};

// Names are game-<index>-<score>.ftr; anything else in the folder is left alone.
bool ParseName(const fs::path& p, Kept& out) {
    unsigned long long index = 0;
    long long score = 0;
    char tail[8] = {};
    const std::string name = p.filename().string();
    // Reading up to four characters after the dot keeps out unfinished files:
    // "game-000001-50.ftr.tmp" gives "ftr.", which is not "ftr".
    if (std::sscanf(name.c_str(), "game-%llu-%lld.%4s", &index, &score, tail) != 3 || std::strcmp(tail, "ftr") != 0)
        return false;
    out = {p, index, score};
    return true;
}

std::vector<Kept> ListKept(const fs::path& folder) {
    std::vector<Kept> kept;
    std::error_code ec;
    // With an error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        Kept k;
        if (entry.is_regular_file(ec) && ParseName(entry.path(), k)) kept.push_back(k);
    }
    // Callers rely on this order: SaveReplay takes the highest index from the front, and
    // PruneReplays keeps the first entries.
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.index > b.index; });
    return kept;
}

// A write may take only part of the bytes, so the loop advances by what was taken. A signal before
// any byte is written means try again.
bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

void PruneReplays(const fs::path& folder) {
    std::vector<Kept> kept = ListKept(folder);  // newest first
    std::vector<bool> keep(kept.size(), false);
    for (size_t i = 0; i < kept.size() && i < size_t(kKeepLastReplays); ++i) keep[i] = true;
    std::vector<size_t> byScore(kept.size());
    for (size_t i = 0; i < kept.size(); ++i) byScore[i] = i;
    // Ties stay newest first, so of two equal scores at the cut the newer file is kept.
    std::stable_sort(byScore.begin(), byScore.end(), [&](size_t a, size_t b) { return kept[a].score > kept[b].score; });
    for (size_t i = 0; i < byScore.size() && i < size_t(kKeepBestReplays); ++i) keep[byScore[i]] = true;
    for (size_t i = 0; i < kept.size(); ++i) {
        std::error_code ec;
        // A file that is already gone sets no error and is not reported.
        if (!keep[i] && !fs::remove(kept[i].path, ec) && ec)
            engine::Log::Warn("REPLAY: could not remove %s: %s", kept[i].path.string().c_str(), ec.message().c_str());
    }
}

bool SaveReplay(const fs::path& dataDir, const replay::Replay& r, std::string* error) {
    const fs::path folder = dataDir / "replays";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        if (error) *error = "cannot make " + folder.string() + ": " + ec.message();
        return false;
    }
    const std::vector<Kept> kept = ListKept(folder);
    const uint64_t index = kept.empty() ? 1 : kept.front().index + 1;
    char name[64];
    std::snprintf(name, sizeof name, "game-%06" PRIu64 "-%" PRId64 ".ftr", index, r.header.finalScore);
    const fs::path final = folder / name;
    // In the same folder, so the rename stays within one file system.
    const fs::path temp = folder / (std::string(name) + ".tmp");
    const std::vector<uint8_t> bytes = replay::Encode(r);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The data is flushed before the rename, so the final name is not given to bytes still waiting
    // to be written.
    bool ok = fd >= 0 && WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    const int savedErrno = errno;
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), final.c_str()) != 0) ok = false;
    if (!ok) {
        if (error) *error = "cannot write " + final.string() + ": " + std::strerror(savedErrno ? savedErrno : errno);
        fs::remove(temp, ec);
        return false;
    }
    PruneReplays(folder);
    return true;
}

replay::ParseResult LoadReplay(const fs::path& file) {
    replay::ParseResult refused;
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) {
        refused.error = "cannot read " + file.string() + ": " + ec.message();
        return refused;
    }
    // Checked before the buffer is allocated, since the size sets how much memory is taken.
    if (size > replay::kMaxFileBytes) {
        refused.error = "larger than any replay (" + std::to_string(size) + " bytes)";
        return refused;
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        refused.error = "cannot read " + file.string();
        return refused;
    }
    return replay::Parse(bytes.data(), bytes.size());
}
