// Every popup of the home and play scenes holds taps back for its first moments: a
// second tap meant for what was there before lands on nothing.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "engine/ui/button.h"
#include "game/data/game_data.h"
#include "game/ui/message_popup.h"
#include "game/ui/popup_base.h"
#include "tests/support/ads_test_support.h"
#include "tests/support/game_fixture.h"

using namespace engine;

namespace {

struct TapHoldFixture : GameFixture {
    // The popups of the active scene and the kept ones, each once.
    std::vector<PopupBase*> Popups() {
        std::vector<PopupBase*> all, kept;
        app.scenes().activeScene()->FindObjectsOfType<PopupBase>(all, true);
        app.scenes().persistentScene().FindObjectsOfType<PopupBase>(kept, true);
        all.insert(all.end(), kept.begin(), kept.end());
        return all;
    }
    // A button is reachable when a tap on its middle would go to it.
    bool Reachable(Button* b) {
        if (!b->gameObject().activeInHierarchy() || !b->IsInteractable()) return false;
        auto* rect = b->gameObject().GetComponent<RectTransform>();
        if (!rect) return false;
        Canvas::UpdateLayoutOf(*rect);
        GameObject* hit = app.Get<EventSystem>().RaycastUI(rect->screenRect().center());
        return FindHandlerObject<IPointerClickHandler>(hit) == &b->gameObject();
    }
    void Tap(Button* b) {
        auto* rect = b->gameObject().GetComponent<RectTransform>();
        Canvas::UpdateLayoutOf(*rect);
        Input::Tap(rect->screenRect().center());
        driver.Step();
    }
    // Shows each popup, taps every button at once and again after the hold; the
    // buttons' own actions are set aside meanwhile, so nothing else happens.
    void CheckEveryPopup(const char* scene) {
        for (PopupBase* popup : Popups()) {
            const std::string name = popup->gameObject().name();
            SCOPED_TRACE(std::string(scene) + " / " + name);
            if (popup->gameObject().activeInHierarchy()) {
                popup->OnClose();
                driver.StepSeconds(0.5f);
            }
            popup->OnShow();
            driver.Step();
            EXPECT_TRUE(popup->HoldsTaps());

            std::vector<Button*> buttons;
            popup->gameObject().GetComponentsInChildren<Button>(buttons, true);
            std::vector<Event<>> actions(buttons.size());
            std::vector<int> clicks(buttons.size(), 0);
            for (size_t i = 0; i < buttons.size(); ++i) {
                actions[i] = std::move(buttons[i]->onClick);
                buttons[i]->onClick.Clear();
                buttons[i]->onClick.Add([&clicks, i] { ++clicks[i]; });
            }
            for (Button* b : buttons)
                if (b->gameObject().activeInHierarchy()) Tap(b);
            for (size_t i = 0; i < buttons.size(); ++i)
                EXPECT_EQ(clicks[i], 0) << buttons[i]->gameObject().name() << " took a tap in the hold";

            driver.StepSeconds(PopupBase::kTapHoldTime + 0.4f);  // and the show animation
            EXPECT_FALSE(popup->HoldsTaps());
            int reached = 0;
            for (size_t i = 0; i < buttons.size(); ++i) {
                if (!Reachable(buttons[i])) continue;
                const int before = clicks[i];
                Tap(buttons[i]);
                EXPECT_EQ(clicks[i], before + 1) << buttons[i]->gameObject().name() << " after the hold";
                ++reached;
            }
            for (size_t i = 0; i < buttons.size(); ++i) buttons[i]->onClick = std::move(actions[i]);
            if (!buttons.empty()) {
                EXPECT_GT(reached, 0) << "no button of the popup could be tapped after the hold";
            }
            popup->OnClose();
            driver.StepSeconds(0.5f);
        }
    }
};

}  // namespace

TEST_F(TapHoldFixture, EveryPopupTakesNoTapInItsFirstMomentsAndTakesThemAfter) {
    ads_test::MakeAdsNeverReady();
    GameData::Instance()->SetTutorialFinish(true);
    // The kept message popup (consent form, update request) opens over any scene.
    CreateMessagePopup("Message")->Setup("Title", "Body", "YES", "NO", nullptr, nullptr);
    for (const char* scene : {"Home", "Play"}) {
        Open(scene);
        driver.Step(2);
        CheckEveryPopup(scene);
    }
}
