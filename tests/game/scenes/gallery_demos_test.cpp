/*
 * Loads the gallery scene in a set-up game, taps its two demo buttons and checks the popups, the
 * notifier and a saved picture. The saves open in a fresh temporary folder before the application
 * exists, and close without saving once the inner block has destroyed it. The frame driver moves
 * the game on, so the effects of a tap are looked for after the steps that follow it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "engine/core/core.h"
#include "engine/platform/prefs.h"
#include "engine/render/render_system.h"
#include "engine/ui/ui.h"
#include "game/scenes/gallery_demos.h"
#include "game/scenes/game_setup.h"
#include "game/ui/notify.h"
#include "game/ui/popup_base.h"
#include "tests/support/check_drawing.h"

using namespace engine;

namespace {
Vec2 CenterOf(const Button* b) {
    return b->gameObject().GetComponent<RectTransform>()->screenRect().center();
}
}  // namespace

// Taps both demo buttons as a player would and keeps the picture for a look.
TEST(GalleryDemos, PopupsStackAndToastsShowOverTheGallery) {
    std::string templ = (std::filesystem::temp_directory_path() / "ft_gallery_XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside templ itself, so it needs the string's own writable
    // buffer.
    const std::filesystem::path dir = mkdtemp(templ.data());
    ASSERT_TRUE(Prefs::Open(dir));
    {
        Application app;
        app.Get<RenderSystem>();
        DrawingCheck drawingCheck;
        drawingCheck.Start(app);
        SetupGame(app);
        FrameDriver driver(app);
        app.scenes().LoadScene("Gallery");
        driver.Step(30);
        Scene* scene = app.scenes().activeScene();
        Button* popups = nullptr;
        std::vector<Button*> buttons;
        scene->FindObjectsOfType<Button>(buttons);
        Button* toasts = nullptr;
        for (Button* b : buttons) {
            if (b->gameObject().name() == "PopupsButton") popups = b;
            if (b->gameObject().name() == "ToastsButton") toasts = b;
        }
        ASSERT_NE(popups, nullptr);
        ASSERT_NE(toasts, nullptr);
        Input::Tap(CenterOf(toasts));
        driver.Step();
        Input::Tap(CenterOf(popups));
        driver.Step(40);

        std::vector<PopupBase*> open;
        scene->FindObjectsOfType<PopupBase>(open);
        // Stops here on a wrong count, as open[0] and open[1] are read next.
        ASSERT_EQ(open.size(), 2u);
        Canvas* a = open[0]->gameObject().GetComponent<Canvas>();
        Canvas* b = open[1]->gameObject().GetComponent<Canvas>();
        ASSERT_TRUE(a && b);
        // Takes open[0] to be the earlier popup, so it leans on the order in which the search
        // lists them.
        EXPECT_GT(b->sortingOrder(), a->sortingOrder()) << "the later popup sorts above the first";
        ASSERT_NE(Notify::Instance(), nullptr);
        const std::filesystem::path shot = std::filesystem::path(FT_TEST_BINARY_DIR) / "gallery_popups.png";
        EXPECT_TRUE(app.Get<RenderSystem>().SaveScreenshot(shot.string()));
        EXPECT_GT(std::filesystem::file_size(shot), 10000u);
        drawingCheck.Expect(app);
    }
    Prefs::CloseWithoutSaving();
    std::filesystem::remove_all(dir);
}
