/*
 * Turns the back key into at most one action per press. Update polls for the key, HandleBackKey
 * tries the possible answers in a fixed order, and the first that applies ends the press: a
 * listener's veto, a running scene change, the top popup, then the scene's own action.
 */
#include "game/ui/back_key_handler.h"

#include <vector>

#include "engine/ui/event_system.h"
#include "game/ui/load_scene_manager.h"
#include "game/ui/popup_base.h"
#include "game/ui/screen_events.h"

using namespace engine;

void BackKeyHandler::SetSceneAction(Behaviour* owner, std::function<void()> action) {
    _owner = owner;
    _action = std::move(action);
}

PopupBase* BackKeyHandler::TopMostPopup() {
    Application* app = Application::Current();
    if (!app) return nullptr;
    PopupBase* top = nullptr;
    int topOrder = 0;
    std::vector<PopupBase*> popups;
    app->scenes().ForEachLoadedScene([&](Scene& scene) {
        popups.clear();
        scene.FindObjectsOfType<PopupBase>(popups);
        for (PopupBase* p : popups) {
            if (!p->gameObject().activeInHierarchy() || !p->TakesBackKey()) continue;
            const Canvas* c = p->GetCanvas();
            const int order = c ? c->sortingOrder() : 0;
            // The first popup counts whatever its order; after it, >= lets the later one win a
            // tie. Orders 5, 10, 10 give the third. A popup without a canvas counts as order 0.
            if (!top || order >= topOrder) {
                top = p;
                topOrder = order;
            }
        }
    });
    return top;
}

BackKeyHandler::Result BackKeyHandler::HandleBackKey() {
    bool ignore = false;
    // A listener may set ignore to true to drop the key.
    if (ScreenEvents* screens = CurrentScreenEvents()) screens->backKeyAsked.Raise(ignore);
    if (ignore) return Result::Ignored;
    if (!LoadSceneManager::IsNull() && LoadSceneManager::Instance()->IsChanging()) return Result::Ignored;
    if (PopupBase* top = TopMostPopup()) {
        top->OnBackKey();
        return Result::ClosedPopup;
    }
    Behaviour* owner = _owner.Get();
    if (owner && owner->isActiveAndEnabled() && _action) {
        // Runs a copy, since the action may call SetSceneAction and replace _action during the
        // call.
        auto action = _action;
        action();
        return Result::SceneAction;
    }
    return Result::Nothing;
}

void BackKeyHandler::Update() {
    if (Input::GetKeyDown(SDLK_ESCAPE) || Input::GetKeyDown(SDLK_AC_BACK)) HandleBackKey();
}

BackKeyHandler* CreateBackKeyHandler() {
    if (BackKeyHandler* existing = BackKeyHandler::Instance()) return existing;
    return GameObject::Create("BackKeyHandler")->AddComponent<BackKeyHandler>();
}
