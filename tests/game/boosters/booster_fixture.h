#pragma once
// The real play scene with the tutorial done, ads never ready unless a test says so,
// and taps on the boosters' buttons through the event system.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/render/render_system.h"
#include "game/ads/ads_manager.h"
#include "game/data/game_data.h"
#include "game/gameplay/booster_button.h"
#include "game/gameplay/booster_popup.h"
#include "game/gameplay/hammer_handle.h"
#include "game/gameplay/pick_handle.h"
#include "game/gameplay/shake_handle.h"
#include "game/ui/notify.h"
#include "tests/game/play/play_fixture.h"
#include "tests/support/ads_test_support.h"

struct BoosterFixture : PlayFixture {
    GameData* data = nullptr;
    std::vector<int32_t> quests;  // every quest a popup reported, in order

    void SetUp() override {
        PlayFixture::SetUp();
        data = GameData::Instance();
        ASSERT_NE(data, nullptr);
        data->SetTutorialFinish(true);
        ads_test::MakeVideosNeverReady();
        AdsManager::HideBanner();  // it lies over the booster row
        for (BoosterPopup* p : {gm->boosterShakePopup.Get(), gm->boosterHammerPopup.Get(), gm->boosterPickPopup.Get()}) {
            ASSERT_NE(p, nullptr);
            p->OnQuestReported.Add([this](int32_t id) { quests.push_back(id); });
        }
    }

    /// Taps the middle of a UI element and runs the frame.
    void TapUI(engine::Component* c) {
        auto* rect = c->gameObject().GetComponent<engine::RectTransform>();
        ASSERT_NE(rect, nullptr);
        engine::Canvas::UpdateLayoutOf(*rect);
        engine::Input::Tap(rect->screenRect().center());
        driver.Step();
    }
    /// Taps a booster button and lets its popup finish opening.
    void OpenFrom(BoosterButton* b) {
        TapUI(b->button);
        driver.StepSeconds(0.5f);
    }
    bool Shown(engine::GameObject& go) const { return go.activeInHierarchy(); }
    bool ToastShowing(const std::string& text) {
        std::vector<ToastCell*> cells;
        app.scenes().persistentScene().FindObjectsOfType(cells);
        for (ToastCell* c : cells) {
            std::string shown = c->content();  // long texts get a line break after a blank
            shown.erase(std::remove(shown.begin(), shown.end(), '\n'), shown.end());
            if (c->gameObject().activeInHierarchy() && shown == text) return true;
        }
        return false;
    }
    /// Drops the held fruit at x and waits for the next one to come up.
    void DropAt(float x) {
        ObjectController* held = gm->CurrentObject();
        engine::Input::Tap(Screen({x, 2.0f}));
        driver.Step();
        ASSERT_TRUE(driver.StepUntil([&] { return gm->CurrentObject() != held; }, 600));
    }
};
