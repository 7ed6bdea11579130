// A page cannot listen on a port: it speaks to the server that served it (fruittank-server
// --web), unless told another with --server.
#include <emscripten.h>

#include "engine/core/log.h"
#include "engine/platform/http_client.h"
#include "engine/platform/prefs.h"
#include "game/scenes/leaderboard_link.h"

using namespace engine;

std::shared_ptr<void> ConnectLeaderboard(Application& app, const std::string& flag, const std::filesystem::path&) {
    if (flag == "embedded") Prefs::DeleteKey("serverUrl");
    else if (!flag.empty()) Prefs::SetString("serverUrl", flag);
    std::string url = Prefs::GetString("serverUrl");
    if (url.empty()) url = emscripten_run_script_string("location.origin");
    Log::Info("LEADERBOARD: boards at %s", url.c_str());
    app.Get<HttpClient>().SetBaseUrl(url);
    return nullptr;
}
