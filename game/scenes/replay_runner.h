#pragma once
// Plays a replay again, headless and as fast as it goes, in an application of its
// own: the same setup and play scene as a game, fed the recorded frames and inputs.
#include <string>

#include "game/replay/game_inputs.h"

namespace engine {
class Application;
}

struct VerifyResult {
    bool refused = false;  // the replay could not be played (why in error)
    std::string error;
    GameOutcome got;       // what the replay played to
    bool ended = false;    // the replayed game reached its end
    bool verified = false; // ended, with the recorded score, pile hash, merges and frames
};

/// Refuses a replay this build cannot play (another build id); "" when it can.
std::string CheckReplayBuild(const replay::Header& h);

/// Plays r in app (fresh: SetupGame is run here) up to its last frame, or to frame
/// stopAt when that is smaller (seeking). The caller owns the saves folder.
VerifyResult RunReplay(engine::Application& app, const replay::Replay& r, uint32_t stopAt = UINT32_MAX);

/// RunReplay in an application made and destroyed here.
VerifyResult VerifyReplay(const replay::Replay& r);

/// The one JSON line --verify prints.
std::string VerifyJson(const VerifyResult& v);
