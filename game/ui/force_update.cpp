/*
 * Asks the configuration about the app version and shows one shared message popup when an update
 * is wanted. Confirming opens the store page; an optional request then closes, and a forced one
 * stays open.
 */
#include "game/ui/force_update.h"

#include <SDL2/SDL_misc.h>

#include "engine/core/log.h"
#include "game/ui/message_popup.h"

using namespace engine;

namespace analytics {

namespace {
// Held as an ObjectRef, so once the popup is destroyed this reads as null and CheckAndShow makes a
// new one.
ObjectRef<MessagePopup> s_popup;
}

MessagePopup* ForceUpdatePopup::popup() { return s_popup.Get(); }

void ForceUpdatePopup::OpenStore() {
    const std::string& url = StoreUrl();
    if (url.empty()) {
        Log::Warn("CONFIG: no store page configured for the update");
        return;
    }
    // SDL returns 0 on success and -1 on failure, with the reason in SDL_GetError.
    if (SDL_OpenURL(url.c_str()) != 0) Log::Warn("CONFIG: cannot open %s: %s", url.c_str(), SDL_GetError());
}

UpdateAsk ForceUpdatePopup::CheckAndShow(const std::string& appVersion) {
    const UpdateAsk ask = EvaluateForceUpdate(appVersion);
    if (ask == UpdateAsk::None) return ask;
    MessagePopup* p = s_popup.Get();
    if (!p) {
        p = CreateMessagePopup("ForceUpdatePopup");
        s_popup = p;
    }
    // Leaves before Setup, so an open request keeps its texts and callbacks.
    if (p->IsShowing()) return ask;
    const bool forced = ask == UpdateAsk::Forced;
    p->SetHeader("UPDATE");
    p->Setup(ForceUpdate().f_core_popupUpdate_title, "This version: " + appVersion,
             ForceUpdate().f_core_popupUpdate_button_update,
             forced ? std::string() : ForceUpdate().f_core_popupUpdate_button_cancel,
             [forced] {
                 OpenStore();
                 // An outdated app that must update stays behind the request.
                 if (!forced)
                     if (MessagePopup* q = s_popup.Get()) q->OnClose();
             },
             [] {
                 if (MessagePopup* q = s_popup.Get()) q->OnClose();
             });
    p->OnShow();
    Log::Info("CONFIG: version %s asks for an update (%s)", appVersion.c_str(), forced ? "forced" : "optional");
    return ask;
}

}  // namespace analytics
