#pragma once
// The pause popup of the play scene: the settings toggles, replay and quit (each
// through its confirmation). Time stands still from the pause until the last of them
// closes.
#include "game/ui/setting_popup_base.h"

class InGamePausePopup : public PausePopup {
public:
    void OnShow() override;
    void OnClose() override;
    void ClickReplayButton() override;
    void ClickQuitButton() override;
    void ClickExitButton() override;
};
