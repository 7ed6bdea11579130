#pragma once
// The frame every popup is built in, from one definition: its own inactive canvas, a
// dimmed whole-screen background that takes taps, a content rect with a canvas group,
// and as asked the panel card, a title (on a ribbon or plain) and a close button. The
// builder of a popup then wires only what is its own:
//
//   PopupShell shell = BuildPopupShell(RibbonCardDef("DailyPopup", parent, {980, 1420}, "DAILY REWARD"));
//   auto* popup = AttachPopup<DailyPopup>(shell);   // canvas, dim, group, close, back key
//   popup->claimButton = claim;
#include <string>
#include <type_traits>

#include "engine/core/core.h"
#include "engine/ui/ui.h"
#include "game/ui/in_game_popup_base.h"
#include "game/core/ui_build.h"

struct PopupTitleDef {
    std::string text;  // empty: no title
    ui_build::Place place{{0.5f, 1}, {}, {780, 120}};
    float fontSize = 84;
    engine::Color color = engine::Color::White();
    bool outline = false;
    engine::Color outlineColor = engine::Color::Black();
    float outlineWidth = 2;
    /// Art behind the title, built just before it; empty: none.
    std::string ribbonSprite;
    ui_build::Place ribbonPlace;
};

struct PopupCloseDef {
    bool build = false;
    std::string name = "Close";
    ui_build::Place place{{1, 1}, {-36, -36}, {110, 110}};
    std::string sprite = "Sprites/UI/Close";
    /// false: built hidden and left unwired, for a popup its own buttons answer.
    bool shown = true;
};

struct PopupShellDef {
    std::string name;
    engine::Transform* parent = nullptr;  // a transform on a canvas: the popup sorts on its own
    /// An overlay canvas of its own in the persistent scene instead (parent unused),
    /// for a popup that opens over any scene.
    bool keptOverlay = false;
    engine::Vec2 size{};                  // the content rect (and card)
    engine::Vec2 offset{};                // the content's anchored position from the centre
    bool dim = true;  // false: no background (a page of a screen, not over it)
    engine::Color dimColor{0.05f, 0.02f, 0.12f, 0.62f};
    bool card = true;  // the panel card behind the content, taking taps
    PopupTitleDef title;
    PopupCloseDef close;
};

struct PopupShell {
    engine::Canvas* canvas = nullptr;
    engine::GameObject* root = nullptr;
    engine::Image* dim = nullptr;  // null without a background
    engine::CanvasGroup* group = nullptr;
    engine::RectTransform* content = nullptr;
    engine::RichText* title = nullptr;      // null without a title
    engine::Button* closeButton = nullptr;  // null without a close button
};

/// Built inactive, in this order: background, content, card, ribbon, title, close.
PopupShell BuildPopupShell(const PopupShellDef& def);

/// The daily and shop cards: a ribbon across the card's top edge carrying a white,
/// outlined title, a close button in the corner and a deeper dim.
PopupShellDef RibbonCardDef(const std::string& name, engine::Transform* parent, engine::Vec2 size,
                            const std::string& title, engine::Vec2 offset = {});
/// The same card with its close button built hidden.
inline PopupShellDef WithHiddenClose(PopupShellDef def) {
    def.close.shown = false;
    return def;
}

/// Puts popup T on the shell's root and wires what every popup shares: its canvas;
/// for an animated popup the dim and the content group; with a close button, that
/// button as the popup's closeButton (when T has one) and as its back key.
template <class T>
T* AttachPopup(const PopupShell& shell) {
    T* popup = shell.root->template AddComponent<T>();
    popup->SetCanvas(shell.canvas);
    if constexpr (std::is_base_of_v<InGamePopupBase, T>) {
        popup->background = shell.dim;
        popup->contentCanvasGroup = shell.group;
    }
    if (shell.closeButton) {
        if constexpr (requires { popup->closeButton = shell.closeButton; }) popup->closeButton = shell.closeButton;
        popup->backButton = shell.closeButton;
    }
    return popup;
}
