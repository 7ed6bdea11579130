#pragma once
// The pause popup of the play scene: the settings toggles, replay and quit (each
// through its confirmation). Time stands still from the pause until the last of them
// closes.
#include "engine/ui/button.h"
#include "game/ui/setting_popup_base.h"

/// The settings popup of a game in progress: also replay and quit.
class PausePopup : public SettingPopupBase {
public:
    engine::ObjectRef<engine::Button> replayButton;
    engine::ObjectRef<engine::Button> quitButton;

    virtual void ClickReplayButton() = 0;
    virtual void ClickQuitButton() = 0;

protected:
    /// Wires replay and quit before any Awake.
    void InternalAwake() override;
};

class InGamePausePopup : public PausePopup {
public:
    void OnShow() override;
    void OnClose() override;
    void ClickReplayButton() override;
    void ClickQuitButton() override;
    void ClickExitButton() override;
    /// The back key resumes.
};
