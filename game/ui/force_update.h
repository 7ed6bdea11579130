#pragma once
// The update request: when the remote configuration says this version is older than
// the minimum (forced: no way on but the store) or the target (optional: with a
// cancel button), a popup asks the player to update, with the configured texts.
#include "game/analytics/tessel_config.h"

class MessagePopup;

namespace analytics {

class ForceUpdatePopup {
public:
    /// Shows the request for `appVersion` if the configuration asks for one; returns
    /// what it asked. Showing it again while it is open changes nothing.
    static UpdateAsk CheckAndShow(const std::string& appVersion);
    static MessagePopup* popup();
    /// Opens the store page (the platform's browser or store app).
    static void OpenStore();
};

}  // namespace analytics
