// What the page can read of a running game (window.ftState() in index.html): the scene and
// the play figures, for the browser test and for anyone who opens the console. Read-only.
#include <emscripten.h>

#include <cstring>

#include <nlohmann/json.hpp>

#include "engine/core/application.h"
#include "engine/core/scene.h"
#include "engine/platform/prefs.h"
#include "game/leaderboard/simple_leaderboard.h"
#include "game/data/game_data.h"
#include "game/gameplay/game_play_manager.h"
#include "game/ads/iron_source_manager.h"
#include "game/ui/popup_base.h"

#include <vector>

// The caller frees the answer (the page does, after reading it).
extern "C" EMSCRIPTEN_KEEPALIVE char* ft_state() {
    nlohmann::json out = {{"scene", ""}, {"name", engine::Prefs::GetString(SimpleLeaderboard::NameChangeKey)}};
    if (engine::Application* app = engine::Application::Current()) {
        if (const engine::Scene* s = app->scenes().activeScene()) out["scene"] = s->name();
        // The open popups, each with whether it still holds taps back: a test taps a
        // popup's button once it takes taps, not after a guessed wait.
        nlohmann::json popups = nlohmann::json::array();
        std::vector<PopupBase*> open;
        app->scenes().ForEachLoadedScene([&](engine::Scene& scene) { scene.FindObjectsOfType<PopupBase>(open); });
        for (const PopupBase* p : open)
            if (p->isActiveAndEnabled()) popups.push_back({{"name", p->gameObject().name()}, {"holds", p->HoldsTaps()}});
        out["popups"] = popups;
    }
    if (IronSourceManager* ads = IronSourceManager::Instance()) out["adShowing"] = ads->IsShowingAds();
    // Finished games, best first (each end of a game adds one).
    if (GameData* data = GameData::Instance()) {
        nlohmann::json results = nlohmann::json::array();
        for (const auto& r : data->localTopResults) results.push_back(r.score);
        out["results"] = results;
    }
    if (GamePlayManager* play = GamePlayManager::Instance()) {
        out["score"] = play->Score();
        out["best"] = play->HightestScore();
        out["moves"] = play->Moves();
        out["highestLevel"] = play->CurrentHightestLevel();
    }
    return strdup(out.dump().c_str());
}
