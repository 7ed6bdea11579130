// A desktop game with no shared server runs the service in-process on loopback, with its
// file in the data folder.
#include "engine/core/log.h"
#include "engine/platform/http_client.h"
#include "engine/platform/prefs.h"
#include "game/scenes/leaderboard_link.h"
#include "server/http/embedded.h"

using namespace engine;

std::shared_ptr<void> ConnectLeaderboard(Application& app, const std::string& flag, const std::filesystem::path& dataDir) {
    if (flag == "embedded") Prefs::DeleteKey("serverUrl");
    else if (!flag.empty()) Prefs::SetString("serverUrl", flag);
    std::string url = Prefs::GetString("serverUrl");
    std::shared_ptr<ftserver::EmbeddedServer> embedded;
    if (url.empty()) {
        std::string error;
        embedded = ftserver::EmbeddedServer::Start(dataDir, error);
        if (embedded) {
            url = embedded->url();
            for (const std::string& note : embedded->notes()) Log::Warn("LEADERBOARD: %s", note.c_str());
        } else {
            Log::Warn("LEADERBOARD: no local server (%s); boards are offline", error.c_str());
        }
        // Its player and kept scores are its own whatever port it gets this run.
        app.Get<HttpClient>().SetBaseUrl(url, "embedded");
        return embedded;
    }
    app.Get<HttpClient>().SetBaseUrl(url);
    return embedded;
}
