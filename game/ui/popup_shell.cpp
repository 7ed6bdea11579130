/*
 * Builds the common frame of a popup from a definition struct, and fills in such a definition for
 * the ribbon card style. BuildPopupShell makes the canvas, switches its root off, hangs the
 * requested pieces under it and returns plain pointers to them. AttachPopup in the header then
 * reads those pointers to wire the popup component, so a piece that was not asked for stays null
 * there.
 */
#include "game/ui/popup_shell.h"

using namespace engine;

PopupShell BuildPopupShell(const PopupShellDef& def) {
    PopupShell s;
    if (def.keptOverlay) {
        s.canvas = UI::CreateCanvas(def.name, Canvas::kScreenSpaceOverlay);
        s.root = &s.canvas->gameObject();
        if (Application* app = Application::Current()) app->scenes().DontDestroyOnLoad(s.root);
        // Off before any child is added, so a popup component attached later does not wake half
        // wired.
        s.root->SetActive(false);
    } else {
        s.canvas = UI::CreateCanvas(def.name, Canvas::kScreenSpaceCamera, def.parent);
        s.root = &s.canvas->gameObject();
        s.root->SetActive(false);  // popups wait in their scene until opened
        s.canvas->SetOverrideSorting(true);
        ui_build::Stretch(s.root);
    }
    if (def.dim) {
        RectTransform* dimRect = ui_build::Rect("Background", &s.root->transform(), {{0.5f, 0.5f}, {}, {1080, 1920}});
        ui_build::Stretch(dimRect);
        s.dim = ui_build::AddImage(&dimRect->gameObject(), nullptr, def.dimColor, true);
    }
    s.content = ui_build::Rect("Content", &s.root->transform(), {{0.5f, 0.5f}, def.offset, def.size});
    s.group = s.content->gameObject().AddComponent<CanvasGroup>();
    Transform* c = &s.content->transform();
    if (def.card) {
        engine::Image* panel = ui_build::Image("Card", c, {{0.5f, 0.5f}, {}, def.size}, "Sprites/UI/Panel");
        panel->raycastTarget = true;  // taps on the card go nowhere else
    }
    const PopupTitleDef& t = def.title;
    if (!t.ribbonSprite.empty()) ui_build::Image("TitleRibbon", c, t.ribbonPlace, t.ribbonSprite);
    if (!t.text.empty()) {
        s.title = ui_build::Text("Title", c, t.place, t.text, t.fontSize, t.color);
        if (t.outline) {
            s.title->outline = true;
            s.title->outlineColor = t.outlineColor;
            s.title->outlineWidth = t.outlineWidth;
        }
    }
    if (def.close.build) {
        engine::Button* close = ui_build::Button(def.close.name, c, def.close.place, def.close.sprite);
        // A hidden button is left out of the result, so AttachPopup sees null and gives the popup
        // neither a closeButton nor a back key.
        if (def.close.shown) s.closeButton = close;
        else close->gameObject().SetActive(false);
    }
    return s;
}

PopupShellDef RibbonCardDef(const std::string& name, Transform* parent, Vec2 size, const std::string& title, Vec2 offset) {
    PopupShellDef def;
    def.name = name;
    def.parent = parent;
    def.size = size;
    def.offset = offset;
    def.dimColor = Color(0.05f, 0.02f, 0.12f, 0.66f);
    def.title.text = title;
    // Title and ribbon scale with the card's width: at 980 the title is 686 wide and the ribbon
    // 705.6, so the ribbon reaches 9.8 past the title on each side.
    def.title.place = {{0.5f, 1}, {0, 14}, {size.x * 0.7f, 110}};
    def.title.fontSize = 76;
    def.title.outline = true;
    def.title.outlineColor = Color(0.55f, 0.18f, 0.05f, 0.9f);
    def.title.outlineWidth = 5;
    def.title.ribbonSprite = "Sprites/UI/Ribbon";
    def.title.ribbonPlace = {{0.5f, 1}, {0, 4}, {size.x * 0.72f, 132}};
    def.close.build = true;
    return def;
}
