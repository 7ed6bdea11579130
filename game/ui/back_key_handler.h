#pragma once
// The back key (Esc on desktops, back on Android): closes the top-most open popup;
// with none open, runs the scene's own back action (the play scene opens its pause
// popup). Nothing happens while a full-screen ad or a scene change covers the screen.
#include <functional>

#include "engine/core/singleton.h"

class PopupBase;

class BackKeyHandler : public Utilities::SingletonDontDestroy<BackKeyHandler> {
public:
    /// The scene's back action while owner lives and is enabled (one at a time; a
    /// new scene's owner replaces the old one's).
    void SetSceneAction(engine::Behaviour* owner, std::function<void()> action);
    /// What the back key did last (tests, logs).
    enum class Result { Ignored, ClosedPopup, SceneAction, Nothing };
    Result HandleBackKey();
    /// The open popup drawn on top, or null.
    static PopupBase* TopMostPopup();

    void Update() override;

private:
    engine::ObjectRef<engine::Behaviour> _owner;
    std::function<void()> _action;
};

/// The kept handler (created once).
BackKeyHandler* CreateBackKeyHandler();
