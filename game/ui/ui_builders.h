#pragma once
// Builders of the shared interface pieces, called from scene builders:
//
//   CreateNotifyService();                         // once, from the first scene
//   auto* popup = CreateSamplePopup(canvasTransform, "Title", "Body text");
//   popup->OnShow();
#include <memory>
#include <string>

#include "engine/core/core.h"
#include "engine/render/animator.h"
#include "engine/ui/rich_text.h"
#include "game/ui/in_game_popup_base.h"
#include "game/ui/notify.h"

/// The toast panel's animation: rises in, stays, fades out, then "AnimEvent".
/// Also registered under the resource path "Animations/Toast".
std::shared_ptr<engine::AnimatorController> ToastAnimation();

/// One toast cell (the toast template) under parent.
ToastCell* CreateToastCell(engine::Transform* parent);

/// The toast service on its own overlay canvas, kept across scene changes. Returns
/// the existing one when there already is a service.
Notify* CreateNotifyService();

/// A plain message popup: a title, a text and an OK button on a card over a dimmed
/// screen.
class SamplePopup : public InGamePopupBase {
public:
    engine::ObjectRef<engine::RichText> titleTmp;
    engine::ObjectRef<engine::RichText> bodyTmp;

    void SetTexts(const std::string& title, const std::string& body);
};

/// Built inactive, as popups sit in their scene until opened. parent may be null (a
/// root canvas of its own) or a transform on a canvas (it then sorts on its own).
SamplePopup* CreateSamplePopup(engine::Transform* parent, const std::string& title, const std::string& body);
