/*
 * Adds two demo buttons to the finished gallery, in the row BuildGalleryScene leaves for them. The
 * sample popups are made once, up front, and the first button shows both; the second asks the
 * Notify instance for several toasts. The returned struct gives callers the buttons.
 */
#include "game/scenes/gallery_demos.h"

#include "engine/ui/ui.h"
#include "game/scenes/gallery_scene.h"
#include "game/core/ui_build.h"
#include "game/ui/notify.h"
#include "game/ui/ui_builders.h"

using namespace engine;

GalleryDemos BuildGalleryWithDemos(Scene& scene) {
    GalleryScene gallery = BuildGalleryScene(scene);
    GalleryDemos demos;
    // Without the row both pointers stay null, so callers must check them.
    if (!gallery.extraButtonRow) return demos;

    SamplePopup* first = CreateSamplePopup(nullptr, "Settings", "Popups open with a soft pop and dim what is behind them.");
    SamplePopup* second = CreateSamplePopup(nullptr, "Are you sure?", "A second popup always opens above the first one.");
    // Offset so that the second visibly sits over the first.
    auto place = [](SamplePopup* popup, float y) {
        // A popup with no "Content" child keeps its own position.
        if (Transform* content = popup->transform().Find("Content"))
            content->gameObject().GetComponent<RectTransform>()->SetAnchoredPosition({0, y});
    };
    place(first, 330);
    place(second, -120);
    demos.popupsButton = ui_build::Button("PopupsButton", gallery.extraButtonRow, {{0.5f, 0.5f}, {}, {300, 110}},
                                          "Sprites/UI/Button_Blue", "Popups", 46);
    // The popups are captured as plain pointers, so they must live as long as this button can be
    // clicked.
    demos.popupsButton->onClick.Add([first, second] {
        first->OnShow();
        second->OnShow();  // opened later, so it sorts above the first
    });
    demos.toastsButton = ui_build::Button("ToastsButton", gallery.extraButtonRow, {{0.5f, 0.5f}, {}, {300, 110}},
                                          "Sprites/UI/Button_Orange", "Toasts", 46);
    demos.toastsButton->onClick.Add([] {
        // Looked up at each click, so Notify need not exist when the gallery is built.
        Notify* notify = Notify::Instance();
        if (!notify) return;
        notify->OnShowToast("Not enough gold!");
        notify->OnShowToast("Video not ready");
        notify->OnShowToast("Video not ready");  // a repeat of the last one waiting is dropped
        notify->OnShowToast("Toasts wait their turn and show one every half second, so none is missed.");
    });
    return demos;
}
