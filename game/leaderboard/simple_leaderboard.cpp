#include "game/leaderboard/simple_leaderboard.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>

#include "engine/core/core.h"
#include "engine/platform/http_client.h"
#include "engine/platform/prefs.h"

using namespace engine;

namespace {

// The order is daily, weekly, overall. The label arrays and the result pointer arrays in the
// routines below use the same indexes, so a reordering here has to be made there too.
const char* const kBoards[3] = {SimpleLeaderboard::LeaderboardId, SimpleLeaderboard::LeaderboardWeekId,
                                SimpleLeaderboard::LeaderboardOverallId};
// A failed request makes the network count as unreachable this long; then we try again.
constexpr double kUnreachableSeconds = 5.0;

std::string BoardPath(const char* board) { return std::string("/v1/boards/") + board + "/scores"; }
std::string Dump(const nlohmann::json& j) { return j.dump(); }
// The service takes whole scores; the game's are whole numbers held as doubles.
nlohmann::json WholeScore(double score) { return static_cast<int64_t>(std::llround(std::max(0.0, score))); }
// Request bodies are built here, outside the routines (brace-built JSON with string
// literals inside a coroutine trips GCC).
nlohmann::json ScoreBody(double score, const std::string& key = {}, const std::string& value = {}) {
    // ScoreBody(12, "Level", "0,") gives {"metadata":{"Level":"0,"},"score":12}; with an empty key
    // there is no metadata at all. WholeScore turns a negative score into 0 and rounds halves up,
    // so 12.5 is sent as 13.
    nlohmann::json body;
    body["score"] = WholeScore(score);
    if (!key.empty()) body["metadata"][key] = value;
    return body;
}
// Kept out of the routines too: GCC 12 destroys a conditionally made temporary of a
// coroutine even when it was never made.
bool HasString(const nlohmann::json& j, const char* key) {
    // A reply without usable JSON leaves a null body, which is simply answered with false here, so
    // callers need not check the body's type first.
    if (!j.is_object()) return false;
    auto it = j.find(key);
    return it != j.end() && it->is_string();
}
std::string StringOf(const nlohmann::json& j, const char* key) {
    // A missing field and one that is not a string both come back as an empty string, so no
    // exception leaves a routine over an odd reply.
    return HasString(j, key) ? j.at(key).get<std::string>() : std::string();
}
nlohmann::json NameBody(const std::string& name) {
    nlohmann::json body;
    body["name"] = name;
    return body;
}

void Trim(std::optional<DataplayerResponse>& d) {
    // The suffix is cut before the entry is cached, so readers of the cached data get the bare
    // name. An empty optional stays empty.
    if (d) d->playerName = TrimServiceSuffix(d->playerName);
}
void Trim(std::optional<DataLeaderboardResponse>& d) {
    if (!d) return;
    for (auto& e : d->results) e.playerName = TrimServiceSuffix(e.playerName);
}

}  // namespace

RequestFailedException SimpleLeaderboard::Answer::Failure() const {
    // Status 0 means that no HTTP reply came, and callers see it as 503. Any other status is
    // passed on with the service's own message if it sent one. A sign-in reply with status 200 but
    // no token therefore reports 200 and "Please try again!".
    if (status == 0) return {503, "Cannot reach the leaderboard server"};
    std::string message = "Please try again!";
    if (body.is_object() && body.contains("message") && body["message"].is_string())
        message = body["message"].get<std::string>();
    return {status, message};
}

const std::optional<DataLeaderboardResponse>& SimpleLeaderboard::TopData(RankingType type) const {
    // The default branch serves the overall board and any value outside the enum. The result is a
    // reference to the cached member, so its content changes with the next successful fetch.
    switch (type) {
        case RankingType::Daily:
            return topDailyData;
        case RankingType::Weekly:
            return topWeeklyData;
        default:
            return topOverallData;
    }
}

const std::optional<DataplayerResponse>& SimpleLeaderboard::MyData(RankingType type) const {
    switch (type) {
        case RankingType::Daily:
            return myDailyData;
        case RankingType::Weekly:
            return myWeeklyData;
        default:
            return myOverallData;
    }
}

bool SimpleLeaderboard::IsReachable() const {
    // A supplied reachability function decides alone. Without it, a request that failed at second
    // 12 makes this false up to and including second 17.
    if (reachability) return reachability();
    return Time::unscaledTime() - _lastUnreachable > kUnreachableSeconds;
}

std::string SimpleLeaderboard::GenerateRandomID(int length) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Names must differ between devices whatever the game's seed: a generator of its own.
    static std::mt19937 generator{std::random_device{}()};
    // The alphabet has 62 characters, so the inclusive range ends at 61 and never picks the
    // terminating zero of the array. A length of zero or less gives an empty string.
    std::uniform_int_distribution<int> pick(0, 61);
    std::string out;
    for (int i = 0; i < length; ++i) out += kAlphabet[pick(generator)];
    return out;
}

// --- identities -------------------------------------------------------------------

std::string SimpleLeaderboard::Origin() {
    Application* app = Application::Current();
    return app ? app->Get<HttpClient>().origin() : std::string();
}

std::string SimpleLeaderboard::LoadLegacySessionToken() const {
    if (!Prefs::IsOpen()) return {};
    std::ifstream in(Prefs::DataDir() / LegacySessionFileName);
    std::string token;
    std::getline(in, token);
    return token;
}

void SimpleLeaderboard::ForgetLegacySessionToken() const {
    if (Prefs::IsOpen()) std::remove((Prefs::DataDir() / LegacySessionFileName).string().c_str());
}

bool SimpleLeaderboard::HasIdentity() {
    LoadIdentities();
    return _identities.Find(Origin()).has_value() || !LoadLegacySessionToken().empty();
}

void SimpleLeaderboard::LoadIdentities() {
    // Once per run (and saves folder): the file only changes through us.
    if (!Prefs::IsOpen() || _identitiesDir == Prefs::DataDir()) return;
    _identitiesDir = Prefs::DataDir();
    _identities.Load(_identitiesDir);
}

// --- requests -----------------------------------------------------------------------

namespace {
bool IsPlayerGone(const SimpleLeaderboard::Answer& a) {
    return a.status == 404 && a.body.is_object() && a.body.value("error", "") == "player_gone";
}
bool IsSession(const SimpleLeaderboard::Answer& a) {
    return a.ok() && HasString(a.body, "sessionToken") && HasString(a.body, "playerId");
}
}  // namespace


void SimpleLeaderboard::Send(const std::string& method, const std::string& path, const nlohmann::json& body,
                             const std::shared_ptr<Answer>& out) {
    Application* app = Application::Current();
    if (!app || app->Get<HttpClient>().baseUrl().empty()) {
        out->done = true;
        out->error = "no leaderboard server";
        return;
    }
    Routines::Start(this, IESend(method, path, body, out, std::nullopt));
}

// The service limits each player by its own clock: a request it refuses for coming too
// fast waits out a back-off (shared by every request, so the others wait too rather
// than being refused in turn) and goes again. Only a refusal that outlasts every try
// reaches the caller. Wall-clock time: a fast-forwarded game clock means nothing to
// the service. A session the service no longer takes (401) is renewed with the device
// credential once, and the request repeated; nothing is deleted for a 401.
Routine SimpleLeaderboard::IESend(std::string method, std::string path, nlohmann::json body, std::shared_ptr<Answer> out,
                                  std::optional<std::string> authorization) {
    bool renewed = false;
    for (int attempt = 1;; ++attempt) {
        co_await WaitUntil([this] { return !RateLimited(); });
        auto reply = std::make_shared<Answer>();
        Post(method, path, body, reply, authorization);
        co_await WaitUntil([r = reply.get()] { return r->done; });
        if (reply->status == 429 && attempt < kRateLimitedTries) {
            OnRateLimited();
            continue;
        }
        if (reply->status != 429) _rateLimitedStreak = 0;
        if (reply->status == 401 && !authorization && !renewed) {
            renewed = true;
            auto again = std::make_shared<Answer>();
            co_await IEAuthenticate(again);
            if (IsSession(*again)) continue;
        }
        out->status = reply->status;
        out->error = reply->error;
        out->body = reply->body;
        out->done = true;
        co_return;
    }
}

bool SimpleLeaderboard::RateLimited() const { return std::chrono::steady_clock::now() < _rateLimitedUntil; }

void SimpleLeaderboard::OnRateLimited() {
    using namespace std::chrono;
    const auto now = steady_clock::now();
    // One line per spell of refusals: waits that follow each other within a few seconds
    // are one spell, however many requests they hold back.
    const bool newSpell = now - _lastRefusal > duration<double>(kRateLimitedSpellSeconds);
    // Updated even when the method returns early below, so a steady run of refusals keeps
    // extending the same spell and is logged once.
    _lastRefusal = now;
    if (RateLimited()) return;  // answers to requests already on their way: one back-off
    // The wait doubles with each back-off in a row: 1, 2, 4, 8 seconds and so on, up to
    // kRateLimitedMaxWaitSeconds. The exponent stops at 8, so the power never exceeds 256 however
    // long the streak gets.
    const double wait = std::min(kRateLimitedMaxWaitSeconds, std::ldexp(1.0, std::min(_rateLimitedStreak, 8)));
    ++_rateLimitedStreak;
    _rateLimitedUntil = now + duration_cast<steady_clock::duration>(duration<double>(wait));
    if (newSpell) Log::Warn("LEADERBOARD: the service asks us to slow down (429); requests wait and go again");
}

void SimpleLeaderboard::Post(const std::string& method, const std::string& path, const nlohmann::json& body,
                             const std::shared_ptr<Answer>& out, const std::optional<std::string>& authorization) {
    Application* app = Application::Current();
    if (!app) {
        out->done = true;
        out->error = "no application";
        return;
    }
    HttpClient& http = app->Get<HttpClient>();
    HttpRequest request{method, http.Url(path), {{"Content-Type", "application/json"}}, {}, requestTimeoutMs};
    // A secret goes only to the origin that issued it: a session of another server is
    // not sent (the answer, a 401, renews the session for this one).
    if (authorization) {
        if (!authorization->empty()) request.headers.push_back({"Authorization", *authorization});
    } else if (!_sessionToken.empty() && _sessionOrigin == http.origin()) {
        request.headers.push_back({"Authorization", "Bearer " + _sessionToken});
    }
    if (!body.is_null()) request.body = body.dump();
    http.Send(std::move(request), this, [this, out](const HttpResponse& r) {
        out->status = r.status;
        out->error = r.error;
        if (!r.body.empty()) out->body = nlohmann::json::parse(r.body, nullptr, false);
        if (out->body.is_discarded()) out->body = nullptr;
        if (r.status == 0) _lastUnreachable = Time::unscaledTime();
        out->done = true;
    });
}

// --- sign-in ------------------------------------------------------------------------

void SimpleLeaderboard::Start() { SignInAtLaunch(); }

void SimpleLeaderboard::SignInAtLaunch() {
    signInSuccess = false;
    if (!IsReachable()) {
        Log::Warn("LEADERBOARD: please check internet connection");
        if (onSignInFail) onSignInFail({400, "No internet connection!"});
        return;
    }
    _servicesInitialized = true;  // the service needs no set-up of its own
    isSessionTokenExists = HasIdentity();
    _signInRoutine = SignInAnonymously();
}

RoutineHandle SimpleLeaderboard::SignInAnonymously() { return Routines::Start(this, IESignInRequest()); }

// This origin's player signs in again with its device credential (or, once, with the
// session file of an older game); only the server's own "player_gone" makes a new
// player here, and only here. Every other refusal keeps what is held for a later try.
Routine SimpleLeaderboard::IEAuthenticate(std::shared_ptr<Answer> out) {
    if (_authenticating) {
        co_await WaitWhile([this] { return _authenticating; });
        *out = _lastAuthentication;
        co_return;
    }
    _authenticating = true;  // cleared by hand on every way out (see IEInitScore)
    LoadIdentities();
    const std::string origin = Origin();
    const std::optional<leaderboard_detail::Identity> held = _identities.Find(origin);
    const std::string legacy = held ? std::string() : LoadLegacySessionToken();
    std::string authorization = held ? "Device " + held->deviceCredential : legacy.empty() ? "" : "Bearer " + legacy;
    auto answer = std::make_shared<Answer>();
    if (!authorization.empty()) {
        Routines::Start(this, IESend("POST", "/v1/auth/anonymous", nullptr, answer, authorization));
        co_await WaitUntil([a = answer.get()] { return a->done; });
        if (IsPlayerGone(*answer)) {
            Log::Warn("LEADERBOARD: %s says player %s no longer exists; starting a new player there", origin.c_str(),
                      held ? held->playerId.c_str() : "of the older session");
            if (held) _identities.Erase(origin);
            else ForgetLegacySessionToken();
            authorization.clear();
            answer = std::make_shared<Answer>();
        } else if (IsSession(*answer) && held && StringOf(answer->body, "playerId") != held->playerId) {
            Log::Error("LEADERBOARD: %s signed in player %s for %s; not taken", origin.c_str(),
                       StringOf(answer->body, "playerId").c_str(), held->playerId.c_str());
            answer->status = 502;
        }
    }
    if (authorization.empty()) {
        isSessionTokenExists = false;
        Routines::Start(this, IESend("POST", "/v1/auth/anonymous", nullptr, answer, std::string()));
        co_await WaitUntil([a = answer.get()] { return a->done; });
    }
    if (IsSession(*answer)) {
        const nlohmann::json& b = answer->body;
        const std::string credential = StringOf(b, "deviceCredential");
        if (!credential.empty()) {
            if (_identities.Put(origin, {StringOf(b, "playerId"), credential}) && !held) ForgetLegacySessionToken();
        } else if (!held && legacy.empty()) {
            Log::Warn("LEADERBOARD: %s gave no device credential; this player is not remembered", origin.c_str());
        }
        _sessionToken = b["sessionToken"].get<std::string>();
        _sessionOrigin = origin;
        _playerId = StringOf(b, "playerId");
        _playerName = StringOf(b, "playerName");
        OnSession.Raise(_sessionOrigin, _sessionToken);
    }
    _lastAuthentication = *answer;
    *out = *answer;
    _authenticating = false;
}

Routine SimpleLeaderboard::IESignInRequest() {
    // The handlers stay for the run; a sign-in made later by CheckSignIn reaches
    // them too, so a launch without network can still sign in once it returns.
    _handlersSubscribed = true;
    if (_signInRunning) {
        co_await WaitWhile([this] { return _signInRunning; });
        co_return;
    }
    _signInRunning = true;
    auto answer = std::make_shared<Answer>();
    co_await IEAuthenticate(answer);
    _signInRunning = false;
    if (!IsSession(*answer)) {
        OnSignInFailed(answer->Failure());
        co_return;
    }
    OnSignedIn();
}

void SimpleLeaderboard::OnSignInFailed(const RequestFailedException& failure) {
    if (onSignInFail) onSignInFail(failure);
    Log::Error("LEADERBOARD: sign-in failed: %d %s", failure.ErrorCode, failure.Message.c_str());
}

void SimpleLeaderboard::OnSignedIn() {
    Log::Info("LEADERBOARD: Signed in as: %s", _playerId.c_str());
    _generatedName.clear();
    if (!isSessionTokenExists) {
        if (!Prefs::GetString(NameChangeKey).empty()) {
            // A new player on a server (another one, or one that lost this player) keeps
            // the nickname the player already chose: it is pushed like an offline change.
            Prefs::SetInt(SaveChangeNameKey, 0);
        } else {
            _generatedName = "Player_" + GenerateRandomID(5);
            Log::Info("LEADERBOARD: Set name: %s", _generatedName.c_str());
        }
    }
    isSessionTokenExists = true;  // a later sign-in in this run finds the stored session
    Log::Info("LEADERBOARD: Player name: %s", _playerName.c_str());
    InitScore();
}

void SimpleLeaderboard::InitScore() { Routines::Start(this, IEInitScore()); }

Routine SimpleLeaderboard::IEInitScore() {
    // The flag is cleared on every way out by hand: a guard object in the frame would
    // write into this object when the frame outlives it (frames die at shutdown).
    if (_initialPostsRunning) co_return;
    _initialPostsRunning = true;
    for (int i = 0; i < 3; ++i) {
        const char* board = kBoards[i];
        auto answer = std::make_shared<Answer>();
        // A score of 0 gives the player an entry on each board. For a returning player it changes
        // nothing, because the boards keep the best score.
        Send("POST", BoardPath(board), ScoreBody(0, "Level", "0,"), answer);
        co_await WaitUntil([a = answer.get()] { return a->done; });
        if (!answer->ok()) {
            const RequestFailedException f = answer->Failure();
            Log::Error("LEADERBOARD: initial score on %s failed: %d %s", board, f.ErrorCode, f.Message.c_str());
            // Leaves signInSuccess false and calls neither sign-in handler. The next CheckSignIn
            // therefore starts a complete sign-in again.
            _initialPostsRunning = false;
            co_return;
        }
        Log::Info("LEADERBOARD: %s", Dump(answer->body).c_str());
    }
    // The handler runs while signInSuccess is still false, so calls it makes to the score methods
    // take their not-signed-in path.
    if (onSignInSuccess) onSignInSuccess();
    // Has to be set before the name and pending-score calls below, since both give up while it is
    // false.
    signInSuccess = true;
    _initialPostsRunning = false;
    if (!_generatedName.empty()) {
        // Kept as the nickname until the player picks one, so a push that does not
        // arrive now is made at the next sign-in (the session alone would not).
        if (Prefs::GetString(NameChangeKey).empty()) {
            Prefs::SetString(NameChangeKey, _generatedName);
            // 0 marks the stored nickname as not yet accepted by the service. AutoUpdateUserName
            // looks for this mark, and IEUpdatePlayerName sets it to 1 after a successful push.
            Prefs::SetInt(SaveChangeNameKey, 0);
        }
        UpdatePlayerName(_generatedName);
    } else {
        AutoUpdateUserName();
    }
    _generatedName.clear();
    Routines::Start(this, IESubmitPending());
}

void SimpleLeaderboard::CheckSignIn(std::function<void(bool)> onComplete) {
    // The two cases known at once are answered before this method returns; otherwise the callback
    // comes later from the routine. Callers have to cope with both.
    if (signInSuccess) {
        if (onComplete) onComplete(true);
        return;
    }
    if (!IsReachable()) {
        if (onComplete) onComplete(false);
        return;
    }
    Routines::Start(this, IECheckSignIn(std::move(onComplete)));
}

Routine SimpleLeaderboard::IECheckSignIn(std::function<void(bool)> onComplete) {
    // A sign-in whose initial posts are on their way is not made again: its result is
    // the answer.
    if (!_initialPostsRunning) {
        _servicesInitialized = true;
        isSessionTokenExists = HasIdentity();
        Routines::Start(this, IESignInRequest());
    }
    co_await WaitWhile([this] { return _signInRunning || _initialPostsRunning; });
    if (onComplete) onComplete(signInSuccess);
}

// --- scores -------------------------------------------------------------------------

void SimpleLeaderboard::AddScore(double score, std::function<void(bool)> onComplete) {
    if (!signInSuccess) {
        Log::Warn("LEADERBOARD: %s", kSignInFailedLog);
        // The score is stored before the callback reports false, so the caller does not have to
        // keep or resend it.
        KeepPendingScore(score);
        if (onComplete) onComplete(false);
        return;
    }
    Routines::Start(this, IEAddScore(score, std::move(onComplete)));
}

namespace {
// What a board's answer to a posted score means for a kept copy of it.
enum class ScoreFate { Acknowledged, Refused, Kept };
ScoreFate FateOf(const SimpleLeaderboard::Answer& a, const std::string& playerId, double score) {
    // The entry as stored, of this very player, holding this score or a better one.
    if (a.ok() && a.body.is_object() && HasString(a.body, "playerId") && a.body["playerId"] == playerId &&
        a.body.contains("score") && a.body["score"].is_number() && a.body["score"].get<double>() >= WholeScore(score).get<double>())
        return ScoreFate::Acknowledged;
    // Out of the service's range, or past a board's plausibility limits: sending it again cannot help.
    if (a.status == 400 && a.body.is_object() && a.body.value("error", "") == "bad_score") return ScoreFate::Refused;
    if (a.status == 422 && a.body.is_object() && a.body.value("error", "") == "implausible_score") return ScoreFate::Refused;
    return ScoreFate::Kept;
}

nlohmann::json ReadKept(const std::string& origin) {
    auto j = nlohmann::json::parse(Prefs::GetString(SimpleLeaderboard::PendingScoresKey, "{}"), nullptr, false);
    if (j.is_array()) {
        // The list of an older game: its best goes to every board of the server now in use.
        double best = -1;
        for (const auto& v : j)
            if (v.is_number() && v.get<double>() > best) best = v.get<double>();
        j = nlohmann::json::object();
        if (best >= 0)
            for (const char* board : kBoards) j[origin][board] = best;
    }
    if (!j.is_object()) {
        Log::Error("LEADERBOARD: kept scores unreadable; dropped");
        j = nlohmann::json::object();
    }
    return j;
}

void WriteKept(const nlohmann::json& kept) {
    Prefs::SetString(SimpleLeaderboard::PendingScoresKey, kept.dump());
    Prefs::Save();
}

double KeptValue(const nlohmann::json& kept, const std::string& origin, const char* board) {
    if (!kept.contains(origin) || !kept[origin].is_object()) return -1;
    const auto& boards = kept[origin];
    auto it = boards.find(board);
    return it != boards.end() && it->is_number() ? it->get<double>() : -1;
}

// A board keeps only a player's best, and a late score lands in the period it arrives
// in: per origin and board, the best not yet acknowledged is all that can still change
// a board.
void KeepFor(const std::string& origin, const char* board, double score) {
    nlohmann::json kept = ReadKept(origin);
    if (KeptValue(kept, origin, board) >= score) return;
    kept[origin][board] = score;
    WriteKept(kept);
}

void Acknowledge(const std::string& origin, const char* board, double score) {
    nlohmann::json kept = ReadKept(origin);
    const double held = KeptValue(kept, origin, board);
    if (held < 0 || held > score) return;  // a better one kept meanwhile stays
    kept[origin].erase(board);
    if (kept[origin].empty()) kept.erase(origin);
    WriteKept(kept);
}
}  // namespace

// Scores stay kept whatever the answer; a spell of failures says so once per kind.
void SimpleLeaderboard::LogNotAcknowledged(const Answer& a) {
    std::string kind = a.status == 0 ? "no answer (" + a.error + ")" : "HTTP " + std::to_string(a.status);
    if (a.ok()) kind += " without this player's entry";
    if (!_loggedFailureKinds.insert(kind).second) return;
    Log::Error("LEADERBOARD: a score was not acknowledged: %s; kept for later", kind.c_str());
}

Routine SimpleLeaderboard::IEAddScore(double score, std::function<void(bool)> onComplete) {
    static const char* const kLabels[3] = {"Add Score Daily: ", "Add Score Weekly: ", "Add Score Overall: "};
    std::array<std::string, 3> entries;
    const std::string origin = Origin();
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
        auto answer = std::make_shared<Answer>();
        Send("POST", BoardPath(kBoards[i]), ScoreBody(score), answer);
        co_await WaitUntil([a = answer.get()] { return a->done; });
        const ScoreFate fate = FateOf(*answer, _playerId, score);
        if (fate == ScoreFate::Kept) {
            LogNotAcknowledged(*answer);
            // This board and the ones not tried keep it; the boards that took it do not.
            for (int j = i; j < 3; ++j) KeepFor(origin, kBoards[j], score);
            ok = false;
            break;
        }
        if (fate == ScoreFate::Refused)
            Log::Error("LEADERBOARD: %s refused score %.0f for good: %s", kBoards[i], score, Dump(answer->body).c_str());
        _loggedFailureKinds.clear();
        Acknowledge(origin, kBoards[i], score);
        entries[i] = Dump(answer->body);
    }
    // The caller hears of a failure rather than waiting for good.
    if (!ok) {
        if (onComplete) onComplete(false);
        co_return;
    }
    for (int i = 0; i < 3; ++i) Log::Info("LEADERBOARD: %s%s", kLabels[i], entries[i].c_str());
    if (onComplete) onComplete(true);
    Routines::Start(this, IESubmitPending());
}

void SimpleLeaderboard::KeepPendingScore(double score) {
    const std::string origin = Origin();
    for (const char* board : kBoards) KeepFor(origin, board, score);
}

std::map<std::string, double> SimpleLeaderboard::KeptScores() {
    const std::string origin = Origin();
    const nlohmann::json kept = ReadKept(origin);
    std::map<std::string, double> out;
    for (const char* board : kBoards)
        if (const double v = KeptValue(kept, origin, board); v >= 0) out[board] = v;
    return out;
}

std::vector<double> SimpleLeaderboard::PendingScores() {
    std::vector<double> out;
    for (const auto& [board, score] : KeptScores())
        if (std::find(out.begin(), out.end(), score) == out.end()) out.push_back(score);
    std::sort(out.begin(), out.end());
    return out;
}

size_t SimpleLeaderboard::KeptScoreCount() {
    const nlohmann::json kept = ReadKept(Origin());
    size_t n = 0;
    for (const auto& [origin, boards] : kept.items())
        if (boards.is_object()) n += boards.size();
    return n;
}

// Each board's kept best goes to that board; it leaves the store once that board
// acknowledged it, so none is sent again after it was taken.
Routine SimpleLeaderboard::IESubmitPending() {
    if (_submittingPending) co_return;
    _submittingPending = true;  // cleared by hand at the end (see IEInitScore)
    const std::string origin = Origin();
    for (int i = 0; i < 3 && signInSuccess; ++i) {
        const char* board = kBoards[i];
        const double score = KeptValue(ReadKept(origin), origin, board);
        if (score < 0) continue;
        auto answer = std::make_shared<Answer>();
        Send("POST", BoardPath(board), ScoreBody(score, "Offline", "1"), answer);
        co_await WaitUntil([a = answer.get()] { return a->done; });
        const ScoreFate fate = FateOf(*answer, _playerId, score);
        if (fate == ScoreFate::Kept) {
            LogNotAcknowledged(*answer);
            break;
        }
        if (fate == ScoreFate::Refused)
            Log::Error("LEADERBOARD: %s refused kept score %.0f for good: %s", board, score, Dump(answer->body).c_str());
        else
            Log::Info("LEADERBOARD: kept score %.0f submitted to %s", score, board);
        _loggedFailureKinds.clear();
        Acknowledge(origin, board, score);
    }
    _submittingPending = false;
}

void SimpleLeaderboard::GetScores(int limit, std::function<void()> onComplete, std::function<void()> onFailed) {
    if (!signInSuccess) {
        Log::Warn("LEADERBOARD: %s", kSignInFailedLog);
        // Without a sign-in the call completes rather than fails, and the cached lists stay as
        // they were. onFailed is kept for requests that were made and went wrong.
        if (onComplete) onComplete();
        return;
    }
    Routines::Start(this, IEGetScores(limit, std::move(onComplete), std::move(onFailed)));
}

Routine SimpleLeaderboard::IEGetScores(int limit, std::function<void()> onComplete, std::function<void()> onFailed) {
    static const char* const kLabels[3] = {"Top Daily: ", "Top Weekly: ", "Top All: "};
    // Pointers to the cached members, in board order. Each list is replaced as its reply arrives,
    // so if the weekly request fails, the daily list is already new while the other two keep their
    // old content.
    const std::array<std::optional<DataLeaderboardResponse>*, 3> lists = {&topDailyData, &topWeeklyData,
                                                                          &topOverallData};
    for (int i = 0; i < 3; ++i) {
        auto answer = std::make_shared<Answer>();
        Send("GET", BoardPath(kBoards[i]) + "?offset=0&limit=" + std::to_string(limit), nullptr, answer);
        co_await WaitUntil([a = answer.get()] { return a->done; });
        if (!answer->ok()) {
            const RequestFailedException f = answer->Failure();
            Log::Error("LEADERBOARD: top of %s failed: %d %s", kBoards[i], f.ErrorCode, f.Message.c_str());
            if (onFailed) onFailed();
            co_return;
        }
        Log::Info("LEADERBOARD: %s%s", kLabels[i], Dump(answer->body).c_str());
        *lists[i] = DataLeaderboardFromJson(answer->body);
        Trim(*lists[i]);
    }
    if (onComplete) onComplete();
    Routines::Start(this, IESubmitPending());
}

void SimpleLeaderboard::GetPlayerScore(std::function<void()> onComplete, std::function<void()> onFailed) {
    if (!signInSuccess) {
        Log::Warn("LEADERBOARD: %s", kSignInFailedLog);
        if (onComplete) onComplete();
        return;
    }
    Routines::Start(this, IEGetPlayerScore(std::move(onComplete), std::move(onFailed)));
}

Routine SimpleLeaderboard::IEGetPlayerScore(std::function<void()> onComplete, std::function<void()> onFailed) {
    // Filled in board order as in IEGetScores, with the same effect on a failure: entries fetched
    // before it stay updated, and the rest are untouched.
    const std::array<std::optional<DataplayerResponse>*, 3> mine = {&myDailyData, &myWeeklyData, &myOverallData};
    for (int i = 0; i < 3; ++i) {
        auto answer = std::make_shared<Answer>();
        Send("GET", BoardPath(kBoards[i]) + "/me", nullptr, answer);
        co_await WaitUntil([a = answer.get()] { return a->done; });
        if (!answer->ok()) {
            const RequestFailedException f = answer->Failure();
            Log::Error("LEADERBOARD: own entry on %s failed: %d %s", kBoards[i], f.ErrorCode, f.Message.c_str());
            if (onFailed) onFailed();
            co_return;
        }
        Log::Info("LEADERBOARD: %s", Dump(answer->body).c_str());
        *mine[i] = DataplayerFromJson(answer->body);
        Trim(*mine[i]);
    }
    if (onComplete) onComplete();
}

// --- names --------------------------------------------------------------------------

void SimpleLeaderboard::UpdatePlayerName(const std::string& userNameNew) {
    if (!signInSuccess) {
        // Listeners hear of the refusal at once, with the name that was asked for. Nothing is
        // stored here, so keeping the nickname for a later push is up to the caller.
        OnCompleteChangeUserName.Raise(false, userNameNew);
        Log::Warn("LEADERBOARD: %s", kSignInFailedLog);
        return;
    }
    Routines::Start(this, IEUpdatePlayerName(userNameNew));
}

Routine SimpleLeaderboard::IEUpdatePlayerName(std::string name) {
    auto answer = std::make_shared<Answer>();
    Send("PUT", "/v1/me/name", NameBody(name), answer);
    co_await WaitUntil([a = answer.get()] { return a->done; });
    // A failed push leaves SaveChangeNameKey alone. If it is still 0, AutoUpdateUserName sends the
    // stored nickname after the next sign-in.
    if (!answer->ok()) {
        const RequestFailedException f = answer->Failure();
        Log::Error("LEADERBOARD: name push failed: %d %s", f.ErrorCode, f.Message.c_str());
        co_return;
    }
    // _playerName takes the service's form of the name, while listeners get the name as it was
    // requested.
    if (HasString(answer->body, "playerName")) _playerName = StringOf(answer->body, "playerName");
    OnCompleteChangeUserName.Raise(true, name);
    Prefs::SetInt(SaveChangeNameKey, 1);
}

void SimpleLeaderboard::AutoUpdateUserName() {
    const std::string name = Prefs::GetString(NameChangeKey);
    // Needs both a stored nickname and the unsent mark. A missing mark counts as 0, so a nickname
    // stored without one is pushed too.
    if (!name.empty() && Prefs::GetInt(SaveChangeNameKey, 0) == 0) UpdatePlayerName(name);
}

// --- diagnostics --------------------------------------------------------------------

Routine SimpleLeaderboard::IELogQuery(std::string label, std::string method, std::string path, nlohmann::json body) {
    // Shared by the four query methods below. The result goes to the log alone: no cached data
    // changes and no callback is called.
    auto answer = std::make_shared<Answer>();
    Send(method, path, body, answer);
    co_await WaitUntil([a = answer.get()] { return a->done; });
    if (!answer->ok()) {
        const RequestFailedException f = answer->Failure();
        Log::Error("LEADERBOARD: %s failed: %d %s", label.c_str(), f.ErrorCode, f.Message.c_str());
        co_return;
    }
    Log::Info("LEADERBOARD: %s: %s", label.c_str(), Dump(answer->body).c_str());
}

void SimpleLeaderboard::AddScoreWithMetadata(const std::string& _key, const std::string& _value, double score) {
    if (!signInSuccess) return Log::Warn("LEADERBOARD: %s", kSignInFailedLog);
    Routines::Start(
        this, IELogQuery("Add score with metadata", "POST", BoardPath(LeaderboardId), ScoreBody(score, _key, _value)));
}

void SimpleLeaderboard::GetPaginatedScores() {
    if (!signInSuccess) return Log::Warn("LEADERBOARD: %s", kSignInFailedLog);
    // Reset on each call, so the query asks for the first 100 entries whatever the members held
    // before.
    Offset = 0;
    Limit = 100;
    Routines::Start(this, IELogQuery("Paginated scores", "GET",
                                     BoardPath(LeaderboardId) + "?offset=" + std::to_string(Offset) +
                                         "&limit=" + std::to_string(Limit),
                                     nullptr));
}

void SimpleLeaderboard::GetVersionScores() {
    if (!signInSuccess) return Log::Warn("LEADERBOARD: %s", kSignInFailedLog);
    // The version id becomes one segment of the path, so it is escaped to keep characters such as
    // a slash from splitting it.
    Routines::Start(this, IELogQuery("Version scores", "GET",
                                     std::string("/v1/boards/") + LeaderboardId + "/versions/" +
                                         HttpClient::Escape(VersionId) + "/scores",
                                     nullptr));
}

void SimpleLeaderboard::GetPlayerRange(int rangeLimit) {
    if (!signInSuccess) return Log::Warn("LEADERBOARD: %s", kSignInFailedLog);
    Routines::Start(
        this, IELogQuery("Player range", "GET",
                         BoardPath(LeaderboardId) + "/me/range?rangeLimit=" + std::to_string(rangeLimit), nullptr));
}

SimpleLeaderboard* CreateSimpleLeaderboard() {
    // An existing client is returned, so repeated calls do not create a second one. A new client
    // goes into the persistent scene, apart from the scenes that are loaded and left. Without an
    // application the result is null, which callers have to check.
    if (SimpleLeaderboard* existing = SimpleLeaderboard::Instance()) return existing;
    Application* app = Application::Current();
    if (!app) return nullptr;
    return app->scenes().persistentScene().CreateObject("SimpleLeaderboard")->AddComponent<SimpleLeaderboard>();
}
