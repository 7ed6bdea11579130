#pragma once
// What every run of the game sets up before its first scene: templates, scenes and
// the services that live across scenes. Shared by the executable and scene tests.
#include <functional>
#include <string>
#include <vector>

#include "game/core/ad_network_settings.h"

namespace engine {
class Application;
}

struct GameSetupOptions {
    bool autoplay = false;
    bool fpsOverlay = false;
    /// How the ad network behaves (`--ads`).
    AdNetworkSettings ads;
    /// A popup the play scene opens once its game runs (screenshots); empty for none.
    std::string showcasePopup;
    /// App-open ads at launch and on every return, after the consent step (the
    /// executable turns them on; scene tests opt in).
    bool appOpenAds = false;
};

/// Registers every scene, template and animation, and creates the kept services.
void SetupGame(engine::Application& app, const GameSetupOptions& options = {});
/// Registers the game's scenes only (SetupGame does it too); enough to list them.
void RegisterScenes(engine::Application& app, const GameSetupOptions& options = {});
/// The play scene's art and sounds as groups, each small enough for one frame; the
/// start-up scene runs them ahead. The tank's big pictures first, then the rest.
std::vector<std::function<void()>> PlaySceneArtLoads();
/// Only the tank's pictures: read, rasterised at the drawn size and made ready for the
/// back end, each too long for a frame of 60 Hz.
std::vector<std::function<void()>> PlaySceneTankLoads();
/// Only the rest: sprites, faces and sounds.
std::vector<std::function<void()>> PlaySceneSmallArtLoads();
/// The scene a plain start opens.
const char* FirstSceneName();
