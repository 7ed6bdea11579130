/*
 * Turns requests into store calls: it checks the input, works out which period's board is meant,
 * and shapes stored entries into views. Authenticate yields the PlayerRecord that Rename, Submit,
 * Own and Range take, so it comes before them. The current period is worked out from the clock on
 * each call, so a new period simply means a new board key. Expected failures come back as an
 * Outcome with an HTTP status and code. Besides the store, the state that changes here is two
 * atomics: the last pruned day and the count of implausible scores.
 */
#include "server/core/service.h"

#include <cstdio>

#include "server/core/rank_key.h"
#include "server/core/tokens.h"

namespace ftserver {

namespace {
// Call this only after PagingOk has failed: when the offset is in range, the limit is taken to be
// the cause without looking at it.
Outcome<PageView> PagingError(int64_t offset, int64_t limit) {
    if (offset < 0 || offset > MaxPageOffset) return Outcome<PageView>::Fail(400, "bad_paging", "offset must be 0 to 10000000");
    (void)limit;
    return Outcome<PageView>::Fail(400, "bad_paging", "limit must be 1 to 200");
}
bool PagingOk(int64_t offset, int64_t limit) {
    return offset >= 0 && offset <= MaxPageOffset && limit >= 1 && limit <= MaxPageLimit;
}
}  // namespace

LeaderboardService::LeaderboardService(Store& store, const ServiceClock& clock, ServiceConfig config)
    : _store(store), _clock(clock), _config(std::move(config)) {}

std::string LeaderboardService::DisplayName(std::string_view name, std::string_view playerId) {
    // FNV-1a of the id: stable for a player, spread over 0000-9999.
    uint32_t h = 2166136261u;
    for (char c : playerId) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    // '#', four digits and the terminator need 6 bytes. Two players can share a suffix, so it is
    // for display and the player id stays the identity.
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "#%04u", h % 10000u);
    return std::string(name) + suffix;
}

// The pointer refers into _config.boards, so it is good only while that list is unchanged and this
// service lives.
const BoardConfig* LeaderboardService::FindBoard(std::string_view id) const {
    for (const auto& b : _config.boards)
        if (b.id == id) return &b;
    return nullptr;
}

std::string LeaderboardService::CurrentKey(const BoardConfig& board) const {
    int32_t day = LocalDayNumber(_clock.NowMs(), _config.utcOffsetMinutes);
    return BoardKey(board.id, VersionText(board.period, PeriodStart(board.period, day)));
}

std::optional<std::string> LeaderboardService::CurrentVersion(std::string_view boardId) const {
    const BoardConfig* board = FindBoard(boardId);
    if (!board) return std::nullopt;
    int32_t day = LocalDayNumber(_clock.NowMs(), _config.utcOffsetMinutes);
    return VersionText(board->period, PeriodStart(board->period, day));
}

// The store gets only the hashes; the plain secrets exist in the returned result alone and cannot
// be read back later. Both credentials start with the player id, which is how a later sign-in
// finds the record to compare with.
SignInResult LeaderboardService::SignInNew() {
    PlayerRecord p;
    p.id = NewPlayerId();
    p.name = _config.defaultName;
    std::string secret = NewTokenSecret();
    p.tokenHash = Sha256Hex(secret);
    std::string device = NewTokenSecret();
    p.deviceHash = Sha256Hex(device);
    p.createdMs = _clock.NowMs();
    p.expiresMs = p.createdMs + _config.sessionTtlMs;
    _store.CreatePlayer(p);
    return SignInResult{{p.id, DisplayName(p.name, p.id)}, p.id + "." + secret, true, p.expiresMs, p.id + "." + device};
}

namespace {
template <class T>
Outcome<T> PlayerGone() {
    return Outcome<T>::Fail(404, "player_gone", "this player no longer exists on this server");
}
}  // namespace

Outcome<SignInResult> LeaderboardService::SignInDevice(std::string_view credential) {
    auto parts = SplitToken(credential);
    if (!parts) return Outcome<SignInResult>::Fail(401, "bad_credential", "device credential is not valid");
    auto player = _store.FindPlayer(parts->playerId);
    if (!player) return PlayerGone<SignInResult>();
    // An unset hash compares against a value no secret hashes to.
    const std::string hash = Sha256Hex(parts->secret);
    const bool match = ConstantTimeEquals(hash, player->deviceHash.empty() ? std::string(hash.size(), 'x') : player->deviceHash);
    if (!match) return Outcome<SignInResult>::Fail(401, "bad_credential", "device credential is not valid");
    const std::string secret = NewTokenSecret();
    const int64_t expires = _clock.NowMs() + _config.sessionTtlMs;
    // The record holds one token hash, so the new secret takes the place of the previous
    // session's. The device credential is not sent back, as the caller already has it.
    _store.SetPlayerSecrets(player->id, Sha256Hex(secret), std::string(), expires);
    return Outcome<SignInResult>{
        SignInResult{{player->id, DisplayName(player->name, player->id)}, player->id + "." + secret, false, expires, {}}, {}};
}

Outcome<PlayerRecord> LeaderboardService::Authenticate(std::string_view token) {
    auto parts = SplitToken(token);
    if (!parts) return Outcome<PlayerRecord>::Fail(401, "bad_token", "session token is not valid");
    auto player = _store.FindPlayer(parts->playerId);
    // Hash and compare even for an unknown id, so timing tells nothing about which ids exist.
    std::string hash = Sha256Hex(parts->secret);
    bool match = ConstantTimeEquals(hash, player ? player->tokenHash : std::string(hash.size(), 'x'));
    if (!player || !match) return Outcome<PlayerRecord>::Fail(401, "bad_token", "session token is not valid");
    // Checked after the secret, so only a holder of the right token learns that it has expired. A
    // session ending exactly now counts as expired.
    if (player->expiresMs <= _clock.NowMs()) return Outcome<PlayerRecord>::Fail(401, "expired_token", "session has expired");
    return Outcome<PlayerRecord>{std::move(player), {}};
}

Outcome<SignInResult> LeaderboardService::SignInStored(std::string_view token) {
    // Authenticate answers 401 for an unknown player, so absence is looked up first to give 404
    // instead. A malformed token falls through and gets its 401 there.
    if (auto parts = SplitToken(token); parts && !_store.FindPlayer(parts->playerId)) return PlayerGone<SignInResult>();
    auto auth = Authenticate(token);
    if (!auth) return Outcome<SignInResult>::Fail(auth.error.status, auth.error.code, auth.error.message);
    const PlayerRecord& p = *auth.value;
    int64_t expires = _clock.NowMs() + _config.sessionTtlMs;
    std::string credential;
    if (p.deviceHash.empty()) {
        // A game from before device credentials: it gets its own now, as the same player.
        const std::string device = NewTokenSecret();
        // The present token hash is written back unchanged, so the session token the caller holds
        // goes on working.
        _store.SetPlayerSecrets(p.id, p.tokenHash, Sha256Hex(device), expires);
        credential = p.id + "." + device;
    } else {
        _store.SetPlayerExpiry(p.id, expires);
    }
    return Outcome<SignInResult>{
        SignInResult{{p.id, DisplayName(p.name, p.id)}, std::string(token), false, expires, std::move(credential)}, {}};
}

Outcome<PlayerView> LeaderboardService::Rename(const PlayerRecord& player, std::string_view name) {
    if (auto why = CheckName(name)) return Outcome<PlayerView>::Fail(400, "bad_name", *why);
    _store.SetPlayerName(player.id, std::string(name));
    return Outcome<PlayerView>{PlayerView{player.id, DisplayName(name, player.id)}, {}};
}

// Score and posting time are both unpacked from the rank key. The improved flag stays unset, since
// only Submit can tell.
EntryView LeaderboardService::ToView(const StoredEntry& e) const {
    return EntryView{e.playerId, DisplayName(e.playerName, e.playerId), e.rank, ScoreOfRankKey(e.rankKey),
                     PostedMsOfRankKey(e.rankKey), e.metadata, std::nullopt};
}

PageView LeaderboardService::ToPage(const BoardConfig& board, std::string version, int64_t offset, int64_t limit,
                                    const StoredPage& page) const {
    PageView v{board.id, std::move(version), offset, limit, page.total, {}};
    v.results.reserve(page.entries.size());
    for (const auto& e : page.entries) v.results.push_back(ToView(e));
    return v;
}

// Starts at INT32_MIN, so the first valid post after a start prunes too. When several posts see
// the new day at once, the exchange succeeds for one of them and the others go on without pruning.
void LeaderboardService::PruneIfNewDay() {
    int32_t day = LocalDayNumber(_clock.NowMs(), _config.utcOffsetMinutes);
    int32_t last = _lastPrunedDay.load();
    if (last == day) return;
    if (_lastPrunedDay.compare_exchange_strong(last, day)) Prune();
}

// Returns the reason for refusal, or nothing if the score is acceptable. With maxRise 500 and a
// best of 800, 1200 passes (a rise of 400) and 1400 is refused (600). A maxRise of 0 or less turns
// the rise check off. The best is that of the given board key, so in a new period it counts from 0
// again.
std::optional<std::string> LeaderboardService::Implausible(const BoardConfig& board, const std::string& boardKey,
                                                          const std::string& playerId, int64_t score) {
    if (score > board.maxScore) return "score is above this board's limit of " + std::to_string(board.maxScore);
    if (board.maxRise <= 0 || score <= board.maxRise) return std::nullopt;
    // Only a post that could rise too far costs the extra read. A first post rises from 0.
    auto own = _store.Own(boardKey, playerId);
    int64_t best = own ? ScoreOfRankKey(own->rankKey) : 0;
    if (score - best > board.maxRise)
        return "score rises above the best by more than this board's limit of " + std::to_string(board.maxRise);
    return std::nullopt;
}

Outcome<EntryView> LeaderboardService::Submit(const PlayerRecord& player, std::string_view boardId, double score,
                                             const Metadata& metadata) {
    const BoardConfig* board = FindBoard(boardId);
    if (!board) return Outcome<EntryView>::Fail(404, "unknown_board", "no board with that id");
    if (auto why = CheckScore(score)) return Outcome<EntryView>::Fail(400, "bad_score", *why);
    if (auto why = CheckMetadata(metadata)) return Outcome<EntryView>::Fail(400, "bad_metadata", *why);
    PruneIfNewDay();
    // The rise check and the post share this one key, so both address the same period even if
    // midnight passes between them.
    const std::string boardKey = CurrentKey(*board);
    if (player.bannedMs != 0) return Outcome<EntryView>::Fail(403, "banned", "this player is banned from the boards");
    if (auto why = Implausible(*board, boardKey, player.id, static_cast<int64_t>(score))) {
        ++_implausible;
        return Outcome<EntryView>::Fail(422, "implausible_score", *why);
    }
    const int64_t key = MakeRankKey(score, _clock.NowMs());
    StoredEntry e = _store.Submit(boardKey, player.id, key, metadata);
    if (e.playerBanned) {
        // Banned since this request signed in: whatever the post left is taken off again.
        _store.SetBanned(player.id, true, _clock.NowMs());
        return Outcome<EntryView>::Fail(403, "banned", "this player is banned from the boards");
    }
    // The view shows the kept entry, which may be an older, better one. After a best of 900, a
    // post of 700 returns 900 with improved false; an equal score posted later does not improve it
    // either.
    EntryView view = ToView(e);
    // The store keeps the larger key; the post raised the best exactly when its key is the one kept.
    view.improved = e.rankKey == key;
    return Outcome<EntryView>{std::move(view), {}};
}

// Paging is checked in Version, so an unknown board is reported before a bad offset or limit.
Outcome<PageView> LeaderboardService::Top(std::string_view boardId, int64_t offset, int64_t limit) {
    auto version = CurrentVersion(boardId);
    if (!version) return Outcome<PageView>::Fail(404, "unknown_board", "no board with that id");
    return Version(boardId, *version, offset, limit);
}

Outcome<PageView> LeaderboardService::Version(std::string_view boardId, std::string_view versionId, int64_t offset,
                                             int64_t limit) {
    const BoardConfig* board = FindBoard(boardId);
    if (!board) return Outcome<PageView>::Fail(404, "unknown_board", "no board with that id");
    if (!PagingOk(offset, limit)) return PagingError(offset, limit);
    auto start = ParseVersion(board->period, versionId);
    if (!start) return Outcome<PageView>::Fail(400, "bad_version", "no such version of this board");
    // The text is rebuilt from the parsed start, so the board key has the same form as the one
    // CurrentKey builds for posts.
    std::string version = VersionText(board->period, *start);
    StoredPage page = _store.Top(BoardKey(board->id, version), offset, limit);
    PageView view = ToPage(*board, version, offset, limit, page);
    // Tests the board's total, not the page: an offset past the last entry also gives an empty
    // page, but that is not pruning.
    view.pruned = page.total == 0 && PastKept(*board, *start);
    return Outcome<PageView>{std::move(view), {}};
}

Outcome<EntryView> LeaderboardService::Own(const PlayerRecord& player, std::string_view boardId) {
    const BoardConfig* board = FindBoard(boardId);
    if (!board) return Outcome<EntryView>::Fail(404, "unknown_board", "no board with that id");
    auto e = _store.Own(CurrentKey(*board), player.id);
    if (!e) return Outcome<EntryView>::Fail(404, "no_entry", "no score on this board yet");
    return Outcome<EntryView>{ToView(*e), {}};
}

Outcome<PageView> LeaderboardService::Range(const PlayerRecord& player, std::string_view boardId, int64_t rangeLimit) {
    const BoardConfig* board = FindBoard(boardId);
    if (!board) return Outcome<PageView>::Fail(404, "unknown_board", "no board with that id");
    if (rangeLimit < 0 || rangeLimit > MaxRangeLimit) return Outcome<PageView>::Fail(400, "bad_paging", "rangeLimit must be 0 to 50");
    std::string key = CurrentKey(*board);
    auto own = _store.Own(key, player.id);
    if (!own) return Outcome<PageView>::Fail(404, "no_entry", "no score on this board yet");
    // Ranks count from 0, like offsets. For rank 40 and rangeLimit 5 the offset is 35 and the
    // limit 11, giving 35 to 45. For rank 2 the offset stops at 0 and the limit is 8, giving 0 to
    // 7: the window shrinks at the top and is not refilled from below.
    int64_t offset = std::max<int64_t>(0, own->rank - rangeLimit);
    int64_t limit = own->rank - offset + rangeLimit + 1;
    // This is a second read after Own, so posts landing in between can shift the player within the
    // window.
    StoredPage page = _store.Top(key, offset, limit);
    return Outcome<PageView>{ToPage(*board, *CurrentVersion(boardId), offset, limit, page), {}};
}

// The one rule for what Prune drops and what a read calls pruned.
bool LeaderboardService::PastKept(const BoardConfig& board, int32_t periodStart) const {
    if (board.period == Period::AllTime) return false;
    int32_t today = LocalDayNumber(_clock.NowMs(), _config.utcOffsetMinutes);
    int32_t current = PeriodStart(board.period, today);
    int32_t periodDays = board.period == Period::Daily ? 1 : 7;
    int keep = board.period == Period::Daily ? _config.keepDailyPeriods : _config.keepWeeklyPeriods;
    // Both values are period starts, so the division gives whole periods. With 14 daily periods
    // kept, the day 14 days back stays (14 > 14 is false) and the one 15 days back goes. A future
    // period gives a negative number and counts as kept.
    return (current - periodStart) / periodDays > keep;
}

// Drops only what it can place: keys that do not split, boards absent from the configuration and
// versions that do not parse are passed over. Taking a board out of the configuration therefore
// leaves its stored periods in place.
int LeaderboardService::Prune() {
    int dropped = 0;
    for (const std::string& key : _store.BoardKeys()) {
        std::string boardId, version;
        if (!SplitBoardKey(key, boardId, version)) continue;
        const BoardConfig* board = FindBoard(boardId);
        if (!board || board->period == Period::AllTime) continue;
        auto start = ParseVersion(board->period, version);
        if (!start) continue;
        if (PastKept(*board, *start)) {
            _store.DropBoard(key);
            ++dropped;
        }
    }
    return dropped;
}

}  // namespace ftserver
