/*
 * Builds popups from a PopupShellDef and checks the object tree and the wiring that result.
 * BuildPopupShell makes the root, the dim background and the content and returns pointers to them
 * in a PopupShell; AttachPopup then gives the popup component those pointers, so the tests compare
 * the two sides. The last test leaves popups aside and checks the order in which a button made by
 * ui_build reports a press.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/ui/ui.h"
#include "game/core/ui_build.h"
#include "game/ui/in_game_popup_base.h"
#include "game/ui/popup_base.h"
#include "game/ui/popup_shell.h"

using namespace engine;

namespace {

// Adds a close button field to the background and content group it inherits, so AttachPopup has
// those to fill besides the canvas and the back button.
struct ClosablePopup : InGamePopupBase {
    ObjectRef<Button> closeButton;
};
// Adds nothing to PopupBase: AttachPopup must also accept a type that has no closeButton member to
// fill.
struct PlainPopup : PopupBase {};

struct PopupShellFixture : ::testing::Test {
    Application app;
    FrameDriver driver{app, 1.f / 60.f};
    // Members are built in declaration order, so the application exists before the driver that
    // steps it and the canvas.
    Canvas* screen = UI::CreateCanvas("Screen", Canvas::kScreenSpaceCamera);
};

std::vector<std::string> ChildNames(Transform& t) {
    std::vector<std::string> names;
    for (int i = 0; i < t.childCount(); ++i) names.push_back(t.GetChild(i)->gameObject().name());
    return names;
}

}  // namespace

// What a popup wires by hand depends on what the shell did for it; a hidden close
// must never become the back key (the back key then does nothing on that popup).
TEST_F(PopupShellFixture, AttachPopupWiresTheCloseButtonOnlyWhenItIsShown) {
    struct Case {
        const char* name;
        bool build, shown;
        // True just when build and shown both are. The first case sets shown but builds nothing,
        // so there is still no button to wire.
        bool wired;
    };
    const Case cases[] = {
        {"no close", false, true, false},
        {"shown close", true, true, true},
        {"hidden close", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PopupShellDef def;
        def.name = c.name;
        def.parent = &screen->transform();
        def.size = {800, 600};
        def.close.build = c.build;
        def.close.shown = c.shown;
        const PopupShell shell = BuildPopupShell(def);
        auto* popup = AttachPopup<ClosablePopup>(shell);
        EXPECT_EQ(popup->GetCanvas(), shell.canvas);
        EXPECT_EQ(popup->background.Get(), shell.dim);
        EXPECT_EQ(popup->contentCanvasGroup.Get(), shell.group);
        EXPECT_EQ(shell.closeButton != nullptr, c.wired);
        EXPECT_EQ(popup->closeButton.Get() != nullptr, c.wired);
        // In the two unwired cases both sides are null, which is what keeps a hidden close off the
        // back key.
        EXPECT_EQ(popup->backButton.Get(), popup->closeButton.Get());
        // Looked up by name under the content, since shell.closeButton is null for a hidden close
        // and can't lead to it.
        Transform* close = shell.content->transform().Find(def.close.name);
        EXPECT_EQ(close != nullptr, c.build) << "a hidden close is still built";
        if (close) {
            EXPECT_EQ(close->gameObject().activeSelf(), c.shown);
        }
    }
}

TEST_F(PopupShellFixture, APopupWithoutClosingFieldsStillGetsItsCanvasAndBackKey) {
    PopupShellDef def;
    def.name = "Plain";
    def.parent = &screen->transform();
    def.size = {600, 400};
    def.close.build = true;
    const PopupShell shell = BuildPopupShell(def);
    auto* popup = AttachPopup<PlainPopup>(shell);
    EXPECT_EQ(popup->GetCanvas(), shell.canvas);
    EXPECT_EQ(popup->backButton.Get(), shell.closeButton);
    EXPECT_FALSE(shell.root->activeSelf()) << "popups wait in their scene until opened";
}

// Later siblings draw over earlier ones: the order is part of how every card looks.
TEST_F(PopupShellFixture, TheShellBuildsBackgroundContentCardRibbonTitleAndCloseInDrawingOrder) {
    const PopupShell shell =
        BuildPopupShell(RibbonCardDef("Card", &screen->transform(), {900, 700}, "TITLE", {0, 40}));
    EXPECT_EQ(ChildNames(shell.root->transform()), (std::vector<std::string>{"Background", "Content"}));
    // The title has to come after the ribbon or it would be covered, and the close button comes
    // last so that nothing else in the content draws over it.
    EXPECT_EQ(ChildNames(shell.content->transform()),
              (std::vector<std::string>{"Card", "TitleRibbon", "Title", "Close"}));
    ASSERT_NE(shell.title, nullptr);
    EXPECT_EQ(shell.title->text(), "TITLE");
    EXPECT_TRUE(shell.title->outline);
    EXPECT_EQ(shell.content->anchoredPosition().y, 40);

    PopupShellDef bare;
    bare.name = "Bare";
    bare.parent = &screen->transform();
    bare.size = {500, 500};
    // The card is switched off by hand while title and close keep their defaults, so an empty
    // content shows that those two are opt-in.
    bare.card = false;
    const PopupShell plain = BuildPopupShell(bare);
    EXPECT_EQ(plain.content->transform().childCount(), 0) << "no card, title or close unless asked";
    EXPECT_EQ(plain.title, nullptr);
}

// The shared click sound listens to this event: it must come first, as the sound did
// when buttons added it themselves, and once per tap.
TEST_F(PopupShellFixture, ABuiltButtonRaisesItsClickBeforeItsOwnListenersOncePerPress) {
    Button* button = ui_build::Button("Ok", &screen->transform(), {}, "", "OK");
    std::vector<std::string> heard;
    app.Get<ButtonClicks>().clicked.Add([&] { heard.push_back("click"); });
    button->onClick.Add([&] { heard.push_back("own"); });
    driver.Step();
    button->onClick.Raise();
    button->onClick.Raise();
    // Two raises give two pairs. A shared listener hooked up after the button's own would put own
    // before click, and one hooked up twice would give click, click, own.
    EXPECT_EQ(heard, (std::vector<std::string>{"click", "own", "click", "own"}));
}
