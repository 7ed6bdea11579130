#pragma once
// A popup with a title, a message and one or two buttons, on a kept overlay canvas of
// its own so it can open over any scene (the consent form, the update request).
#include <functional>
#include <string>

#include "engine/ui/ui.h"
#include "game/ui/popup_base.h"

class MessagePopup : public PopupBase {
public:
    engine::ObjectRef<engine::RichText> headerTmp, titleTmp, bodyTmp;
    engine::ObjectRef<engine::Button> primaryButton, secondaryButton;
    engine::ObjectRef<engine::RichText> primaryTmp, secondaryTmp;
    engine::ObjectRef<engine::CanvasGroup> contentGroup;

    /// An empty secondary label hides that button (the popup then has one way out).
    void Setup(const std::string& title, const std::string& body, const std::string& primaryLabel,
               const std::string& secondaryLabel, std::function<void()> onPrimary, std::function<void()> onSecondary);
    /// The short word on the ribbon.
    void SetHeader(const std::string& header);
    bool IsShowing() const { return _showing; }

    void Start() override;
    void OnShow() override;
    void OnClose() override;
    /// Back answers as the secondary button does; with one button it does nothing.

protected:
    int RenderMode() override { return 0; }

private:
    void Answer(bool primary);
    std::function<void()> _onPrimary, _onSecondary;
    bool _showing = false;
};

/// A closed message popup on its own canvas in the persistent scene.
MessagePopup* CreateMessagePopup(const std::string& name);
