#pragma once
// The one client of the leaderboard service: signs the anonymous player in at launch,
// keeps an entry on each board, submits final scores to the daily, weekly and all-time
// boards, fetches the top lists and the player's own entries into cached records the
// views read, and pushes the nickname. It talks HTTP to whatever server the engine's
// HttpClient points at (our own on loopback, or a shared one): it does not know which.
//
// Every operation returns at once; answers arrive on the main thread in later frames.
// Scores that cannot be submitted are kept in the store and sent at the next sign-in.
// The player is kept per server origin (detail/identities.h): a device credential signs
// it in again, a session the server refuses is renewed with it, and only that server's
// own "player_gone" makes a new player there.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/singleton.h"
#include "engine/routine/routine.h"
#include "game/data/game_data.h"
#include "game/leaderboard/detail/identities.h"
#include "game/leaderboard/leaderboard_data.h"

/// A failed service request: an HTTP-like code and a message for the player.
struct RequestFailedException {
    int ErrorCode = 0;
    std::string Message;
};

class SimpleLeaderboard : public Utilities::SingletonDontDestroy<SimpleLeaderboard> {
public:
    static constexpr const char* LeaderboardId = "TopDailyCake";
    static constexpr const char* LeaderboardWeekId = "TopWeekCake";
    static constexpr const char* LeaderboardOverallId = "TopGlobalCake";
    static constexpr const char* NameChangeKey = GameData::NameChangePrefKey;
    static constexpr const char* SaveChangeNameKey = GameData::SaveChangeNamePrefKey;
    /// Final scores not yet acknowledged: per origin and board, the best.
    static constexpr const char* PendingScoresKey = GameData::LeaderboardPendingScoresPrefKey;
    /// The session file of older games (one token for whichever server was in use):
    /// signs that player in once, then gives way to the device credential.
    static constexpr const char* LegacySessionFileName = "leaderboard_session";
    static constexpr const char* kSignInFailedLog = "Sign in failed_____________";

    // Diagnostic paging.
    std::string VersionId;
    int Offset = 0, Limit = 0, RangeLimit = 0;
    std::vector<std::string> FriendIds;

    const std::optional<DataLeaderboardResponse>& TopDailyData() const { return topDailyData; }
    const std::optional<DataLeaderboardResponse>& TopWeeklyData() const { return topWeeklyData; }
    const std::optional<DataLeaderboardResponse>& TopOverallData() const { return topOverallData; }
    std::optional<DataLeaderboardResponse> topDailyData, topWeeklyData, topOverallData;
    std::optional<DataplayerResponse> myDailyData, myWeeklyData, myOverallData;
    const std::optional<DataLeaderboardResponse>& TopData(RankingType type) const;
    const std::optional<DataplayerResponse>& MyData(RankingType type) const;

    bool SignInSuccess() const { return signInSuccess; }
    bool isSessionTokenExists = false;

    std::function<void(const RequestFailedException&)> onSignInFail;
    std::function<void()> onSignInSuccess;
    engine::Event<bool, std::string> OnCompleteChangeUserName;
    /// Raised with (origin, session token) whenever a sign-in gives a session: other
    /// clients of the same server (the analytics delivery) send it too.
    engine::Event<std::string, std::string> OnSession;
    const std::string& sessionToken() const { return _sessionToken; }
    const std::string& sessionOrigin() const { return _sessionOrigin; }

    void CheckSignIn(std::function<void(bool)> onComplete);
    void AddScore(double score, std::function<void(bool)> onComplete = {});
    /// onFailed (ours): a service call failed midway, so onComplete will not come.
    void GetScores(int limit, std::function<void()> onComplete = {}, std::function<void()> onFailed = {});
    void GetPlayerScore(std::function<void()> onComplete = {}, std::function<void()> onFailed = {});
    void UpdatePlayerName(const std::string& userNameNew);
    void AutoUpdateUserName();
    void InitScore();
    engine::RoutineHandle SignInAnonymously();
    static std::string GenerateRandomID(int length);

    // Diagnostics: each needs the signed-in flag and logs the service's answer.
    void AddScoreWithMetadata(const std::string& _key, const std::string& _value, double score);
    void GetPaginatedScores();
    void GetVersionScores();
    void GetPlayerRange(int rangeLimit);

    /// The signed-in player's id and name as the service holds them ("" before).
    const std::string& PlayerId() const { return _playerId; }
    const std::string& PlayerName() const { return _playerName; }
    /// Whether the device can reach the network; tests replace it.
    std::function<bool()> reachability;
    /// One exchange's limit, connect included (tests of servers that never answer shorten it).
    int requestTimeoutMs = 8000;
    bool IsReachable() const;
    /// Keeps a final score for every board of the server in use until each board
    /// acknowledges it (the store writes it through; a lower one than kept changes nothing).
    static void KeepPendingScore(double score);
    /// The server in use's kept scores: board -> score.
    static std::map<std::string, double> KeptScores();
    /// The distinct kept scores of the server in use, ascending.
    static std::vector<double> PendingScores();
    /// Kept scores over every origin and board.
    static size_t KeptScoreCount();
    /// Where secrets and kept scores belong: the HttpClient's origin.
    static std::string Origin();

    void Start() override;

    /// One answer of the service.
    struct Answer {
        bool done = false;
        int status = 0;
        std::string error;  // transport failure
        nlohmann::json body;
        bool ok() const { return status >= 200 && status < 300; }
        RequestFailedException Failure() const;
    };

private:
    void SignInAtLaunch();
    engine::Routine IESignInRequest();
    engine::Routine IEInitScore();
    engine::Routine IEAddScore(double score, std::function<void(bool)> onComplete);
    engine::Routine IEGetScores(int limit, std::function<void()> onComplete, std::function<void()> onFailed);
    engine::Routine IEGetPlayerScore(std::function<void()> onComplete, std::function<void()> onFailed);
    engine::Routine IEUpdatePlayerName(std::string name);
    engine::Routine IECheckSignIn(std::function<void(bool)> onComplete);
    engine::Routine IESubmitPending();
    engine::Routine IELogQuery(std::string label, std::string method, std::string path, nlohmann::json body);
    /// Sends one request; out is filled (and marked done) when the answer arrives.
    /// Refusals for coming too fast (429) are waited out and sent again; a 401 renews
    /// the session once and sends again.
    void Send(const std::string& method, const std::string& path, const nlohmann::json& body,
              const std::shared_ptr<Answer>& out);
    /// authorization: the header to send instead of the session ("" for none).
    engine::Routine IESend(std::string method, std::string path, nlohmann::json body, std::shared_ptr<Answer> out,
                           std::optional<std::string> authorization);
    /// One HTTP exchange, no retries.
    void Post(const std::string& method, const std::string& path, const nlohmann::json& body,
              const std::shared_ptr<Answer>& out, const std::optional<std::string>& authorization);
    /// Signs this origin's player in (or makes one, see the file comment); one at a time.
    engine::Routine IEAuthenticate(std::shared_ptr<Answer> out);
    bool RateLimited() const;
    /// Starts a back-off (1 s, doubling while refusals follow each other with no answer
    /// accepted between); a spell of them is logged once.
    void OnRateLimited();
    void OnSignedIn();
    void OnSignInFailed(const RequestFailedException& failure);
    void LogNotAcknowledged(const Answer& answer);
    std::string LoadLegacySessionToken() const;
    void ForgetLegacySessionToken() const;
    void LoadIdentities();
    bool HasIdentity();

    bool signInSuccess = false;
    bool _servicesInitialized = false;
    bool _handlersSubscribed = false;
    bool _signInRunning = false;
    bool _submittingPending = false;
    bool _initialPostsRunning = false;
    double _lastUnreachable = -1e9;
    // Tries of one request refused for coming too fast (1+2+4+8+16 s of waits between).
    static constexpr int kRateLimitedTries = 6;
    static constexpr double kRateLimitedMaxWaitSeconds = 30;
    static constexpr double kRateLimitedSpellSeconds = 10;
    std::chrono::steady_clock::time_point _rateLimitedUntil{}, _lastRefusal{};
    int _rateLimitedStreak = 0;
    std::string _sessionToken, _sessionOrigin, _playerId, _playerName;
    leaderboard_detail::Identities _identities;
    std::filesystem::path _identitiesDir;  // where _identities was read from
    bool _authenticating = false;
    std::set<std::string> _loggedFailureKinds;
    Answer _lastAuthentication;
    std::string _generatedName;
    engine::RoutineHandle _signInRoutine;
};

/// The kept client (created once per run).
SimpleLeaderboard* CreateSimpleLeaderboard();
