// The back key closes a popup through the same path as its own close, cancel or
// decline button: for every popup of the game, one world taps that button and another
// presses Esc, and both must end the same (popups open, time scale, scene, page,
// banner, the callbacks the opener hooked).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/platform/prefs.h"
#include "engine/render/render_system.h"
#include "engine/ui/ui.h"
#include "game/ads/ad_break_ctr.h"
#include "game/ads/surprise_ad_popup.h"
#include "game/analytics/tessel_config.h"
#include "game/data/game_data.h"
#include "game/core/reward_data.h"
#include "game/data/reward_popup.h"
#include "game/core/setting_system.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/new_fruit_popup.h"
#include "game/gameplay/revive_popup.h"
#include "game/scenes/game_setup.h"
#include "game/ads/consent_service.h"
#include "game/shop/currency_ui.h"
#include "game/ui/back_key_handler.h"
#include "game/ui/load_scene_manager.h"
#include "game/ui/navigator.h"
#include "game/ui/popup_base.h"
#include "tests/support/ads_test_support.h"

using namespace engine;

namespace {

// One whole game, headless, on its own fresh saves; two can live one after the other.
class World {
public:
    // The saves must be open and seeded before SetupGame runs, as the game starts from them.
    // SettingSystem is a singleton that outlives a World, so the old one is dropped, and the fixed
    // random seed gives both worlds of a comparison the same draws.
    World() {
        std::string templ = (std::filesystem::temp_directory_path() / "ft_back_XXXXXX").string();
        _dir = mkdtemp(templ.data());
        // EXPECT and not ASSERT, because the latter returns from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(Prefs::Open(_dir));
        Prefs::SetInt("autoOpenChangeName", 1);
        ads_test::PlayAsReturningPlayer();
        SettingSystem::DestroyInstance();
        Random::InitState(11);
        app = std::make_unique<Application>();
        driver = std::make_unique<FrameDriver>(*app);
        app->Get<RenderSystem>();
        SetupGame(*app, GameSetupOptions{});
        ads_test::MakeAdsNeverReady();
        GameData::Instance()->SetTutorialFinish(true);
    }
    ~World() {
        // The time scale is global and popups may have stopped time, so it goes back to 1 before
        // the next world starts.
        Time::SetTimeScale(1);
        Prefs::CloseWithoutSaving();
        // The driver was made from the application, so it goes first.
        driver.reset();
        app.reset();
        // The error code form does not throw, which matters in a destructor; a folder that cannot
        // be removed is left there.
        std::error_code ec;
        std::filesystem::remove_all(_dir, ec);
    }

    void Open(const std::string& scene) {
        // A failed ASSERT returns only from Open and not from the calling test, which goes on to
        // its own checks.
        ASSERT_TRUE(app->scenes().LoadScene(scene));
        driver->Step(30);
    }
    // Returns the first match over the loaded scenes, or null when there is none, so callers in
    // scenes without such an object must check.
    template <class T>
    T* Find() {
        std::vector<T*> found;
        app->scenes().ForEachLoadedScene([&](Scene& s) { s.FindObjectsOfType<T>(found, true); });
        return found.empty() ? nullptr : found.front();
    }
    // Matches the name of the object, not its class, and keeps the first hit. Null means no loaded
    // scene has it.
    PopupBase* FindPopup(const std::string& name) {
        PopupBase* out = nullptr;
        app->scenes().ForEachLoadedScene([&](Scene& s) {
            std::vector<PopupBase*> found;
            s.FindObjectsOfType<PopupBase>(found, true);
            for (PopupBase* p : found)
                if (!out && p->gameObject().name() == name) out = p;
        });
        return out;
    }
    void Tap(Component* c) {
        auto* rect = c->GetComponent<RectTransform>();
        // A popup shown a moment ago may not have been laid out yet, so its rectangle is brought
        // up to date before its centre is read.
        Canvas::UpdateLayoutOf(*rect);
        Input::Tap(rect->screenRect().center());
        driver->Step();
    }
    /// Lets every animation, scene change and callback run out.
    void Settle() {
        // The first frames give a closing popup time to start a scene change; without them the
        // wait below could find nothing changing and end at once. The wait gives up after 900
        // frames, and the last 60 let the new scene settle.
        driver->Step(90);
        driver->StepUntil([] { return LoadSceneManager::IsNull() || !LoadSceneManager::Instance()->IsChanging(); }, 900);
        driver->Step(60);
    }

    /// What the player would see and what the game's callbacks did.
    std::string Outcome() {
        // The result is text, so one comparison covers it all and a failure prints both sides. A
        // world with the shop open starts like "scene Home; time scale 1; open [ShopPopup ]".
        std::ostringstream out;
        std::vector<std::string> open;
        app->scenes().ForEachLoadedScene([&](Scene& s) {
            std::vector<PopupBase*> found;
            s.FindObjectsOfType<PopupBase>(found);
            for (PopupBase* p : found)
                if (p->gameObject().activeInHierarchy()) open.push_back(p->gameObject().name());
        });
        // Sorted, so the order in which scenes and objects are listed cannot make two equal
        // outcomes differ.
        std::sort(open.begin(), open.end());
        out << "scene " << app->scenes().activeScene()->name() << "; time scale " << Time::timeScale() << "; open [";
        for (const std::string& n : open) out << n << " ";
        out << "]";
        // Page and banner are added only where a navigator or an ad network exists, so one of them
        // missing in a single world shows up as a difference too.
        if (Navigator* nav = Find<Navigator>()) out << "; page " << nav->currentPage();
        if (HouseAdNetwork* net = ads_test::Network()) out << "; banner " << net->bannerVisible();
        out << "; hooked callbacks " << callbacks;
        return out.str();
    }

    std::unique_ptr<Application> app;
    std::unique_ptr<FrameDriver> driver;
    // Raised by the hooks the cases install, so a callback that ran twice or not at all changes
    // the outcome.
    int callbacks = 0;

private:
    std::filesystem::path _dir;
};

// The popup and scene names together form the test's name and the key of the coverage check, so
// each pair may appear only once.
struct PopupCase {
    const char* popup;  // the popup object's name
    const char* scene;
    /// Opens it as the game would (default: its own OnShow) and hooks its callbacks.
    std::function<PopupBase*(World&, PopupBase*)> open;
    /// A popup with no button of its own to close it: its own way out (default: a tap
    /// on its back button).
    std::function<void(World&, PopupBase*)> close;
};

PopupBase* ShowIt(World&, PopupBase* p) {
    p->OnShow();
    return p;
}
// Takes a pointer to the Navigator member, so one helper serves all the tabs. The navigator is
// used without a check, which limits it to scenes that have one.
Button* NavButton(World& w, ObjectRef<Button> Navigator::*tab) { return (w.Find<Navigator>()->*tab).Get(); }

std::vector<PopupCase> Cases() {
    // Returns an opener that taps the given tab as a player would, instead of calling OnShow. The
    // popup was looked up before the tap and is handed back as it is.
    auto tab = [](ObjectRef<Button> Navigator::*which) {
        return [which](World& w, PopupBase* p) {
            w.Tap(NavButton(w, which));
            return p;
        };
    };
    auto withRewards = [](World& w, PopupBase* p) {
        auto* popup = static_cast<RewardPopup*>(p);
        RewardData gold;
        gold.amount = 10;
        // The rewards and the callback are in place before OnShow, so the popup never shows
        // without them.
        popup->SetUp({gold});
        popup->onCloseCallback = [&w] { ++w.callbacks; };
        popup->OnShow();
        return p;
    };
    return {
        {"ShopPopup", "Home", tab(&Navigator::shopButton), {}},
        {"ShopSkinPopup", "Home", tab(&Navigator::skinButton), {}},
        {"LeaderboardHome", "Home", tab(&Navigator::leaderboardButton), {}},
        {"EarnCurrencyPopup", "Home", ShowIt, {}},
        {"ChangeUserName", "Home", ShowIt, {}},
        {"SettingPopup", "Home", ShowIt, {}},
        {"RewardPopup", "Home", withRewards, {}},
        {"DailyPopup", "Home", ShowIt, {}},
        {"DailyVideoRewardPopup", "Home", ShowIt, {}},
        {"DailyQuestPopup", "Home", ShowIt, {}},
        {"ShopMiniPopup", "Home", ShowIt, {}},
        {"NewItemPopup", "Home",
         [](World& w, PopupBase* p) {
             // As the skin shop does: either answer closes it.
             auto answer = [&w, p](int mark) {
                 // The two answers add 100 and 1, so the total tells not only that a callback ran
                 // but which one.
                 w.callbacks += mark;
                 p->OnClose();
             };
             static_cast<NewItemPopup*>(p)->Setup(nullptr, [answer] { answer(100); }, [answer] { answer(1); });
             p->OnShow();
             return p;
         },
         {}},
        {"ConsentForm", "Home",
         [](World& w, PopupBase*) -> PopupBase* {
             // The form is fetched from the service after the request, so the popup passed in is
             // ignored and may be null.
             ConsentService* c = ConsentService::Instance();
             c->SetMode(AdNetworkSettings::Consent::Required);
             c->RequestConsentInfoUpdate(false, {});
             c->LoadAndShowConsentFormIfRequired([&w](const std::string*) { ++w.callbacks; });
             return c->form();
         },
         {}},
        {"LeaderboardInGamePopup", "Play", ShowIt, {}},
        {"EndGamePopup", "Play", ShowIt, {}},
        {"LeaderboardEndGamePopup", "Play", ShowIt, {}},
        {"PausePopup", "Play", ShowIt, {}},
        {"QuitConfirmPopup", "Play", ShowIt, {}},
        {"RestartConfirmPopup", "Play", ShowIt, {}},
        {"NewFruitPopup", "Play",
         [](World& w, PopupBase* p) {
             static_cast<NewFruitPopup*>(p)->Setup(7, [&w] { ++w.callbacks; });
             p->OnShow();
             return p;
         },
         {}},
        {"BoosterShakePopup", "Play", ShowIt, {}},
        {"BoosterHammerPopup", "Play", ShowIt, {}},
        {"BoosterPickPopup", "Play", ShowIt, {}},
        {"ShopMiniPopup", "Play", ShowIt, {}},
        {"RewardPopup", "Play", withRewards, {}},
        {"SurpriseAdPopup", "Play",
         [](World&, PopupBase* p) {
             AdBreakCtr::Instance()->ShowAdPopup();  // time stops as an ad break opens
             return p;
         },
         {}},
        // Its way out is the countdown running out.
        {"RevivePopup", "Play",
         [](World& w, PopupBase* p) {
             // The hook both counts and closes the popup, so the popup ends only once the denial
             // has been reported.
             static_cast<RevivePopup*>(p)->onDenyWatchAds = [&w, p] {
                 ++w.callbacks;
                 p->OnClose();
             };
             p->OnShow();
             return p;
         },
         [](World& w, PopupBase*) { w.driver->StepSeconds(12); }},
    };
}

class BackKeyPopups : public ::testing::TestWithParam<PopupCase> {};

}  // namespace

TEST_P(BackKeyPopups, TheBackKeyEndsAsThePopupsOwnButton) {
    const PopupCase& c = GetParam();
    std::string byButton, byKey;
    // The button goes first and the key second, each in a World of its own. The first is destroyed
    // at the end of its round, since the saves and the time scale are shared by the whole process.
    for (const bool key : {false, true}) {
        World w;
        w.Open(c.scene);
        PopupBase* popup = w.FindPopup(c.popup);
        // ConsentForm need not exist before its opener has run; the check after c.open covers it.
        if (std::string(c.popup) != "ConsentForm") {
            ASSERT_NE(popup, nullptr) << c.popup;
        }
        // The opener's result replaces the one looked up, because an opener may return another
        // object.
        popup = c.open(w, popup);
        ASSERT_NE(popup, nullptr);
        w.driver->Step(60);  // shown, its buttons open
        ASSERT_TRUE(popup->gameObject().activeInHierarchy()) << "opened";
        ASSERT_EQ(BackKeyHandler::TopMostPopup(), popup) << "the back key reaches it";
        const bool hasButton = popup->backButton.Get() != nullptr;
        // Without a button or a close of its own, the first world would have nothing to compare
        // the key with.
        ASSERT_TRUE(hasButton || c.close) << c.popup << " names no button the back key stands for";
        if (key) {
            Input::InjectKey(SDLK_ESCAPE);
            w.driver->Step();
        } else if (c.close) {
            c.close(w, popup);
        } else if (popup->backButton->gameObject().activeInHierarchy()) {
            // A back button that exists but is hidden is not tapped. The first world then just
            // runs on, and the key must leave the same outcome as doing nothing.
            w.Tap(popup->backButton.Get());
        }
        w.Settle();
        (key ? byKey : byButton) = w.Outcome();
    }
    EXPECT_EQ(byKey, byButton) << c.popup << " in " << c.scene;
}

INSTANTIATE_TEST_SUITE_P(EveryPopup, BackKeyPopups, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<PopupCase>& info) {
                             // Gives names like ShopPopupInHome. The scene keeps apart popups
                             // listed for both scenes, such as ShopMiniPopup, as test names must
                             // be unique.
                             return std::string(info.param.popup) + "In" + info.param.scene;
                         });

// The table above covers every popup the back key can reach: a new popup needs a row.
TEST(BackKeyPopupsCoverage, EveryPopupOfEveryScreenHasARow) {
    // The keys have the form Home/ShopPopup, so a popup that exists in both scenes needs two rows.
    std::set<std::string> rows;
    for (const PopupCase& c : Cases()) rows.insert(std::string(c.scene) + "/" + c.popup);
    for (const char* scene : {"Home", "Play"}) {
        World w;
        w.Open(scene);
        w.app->scenes().ForEachLoadedScene([&](Scene& s) {
            std::vector<PopupBase*> found;
            s.FindObjectsOfType<PopupBase>(found, true);
            for (PopupBase* p : found)
                if (p->TakesBackKey()) {
                    // Checks one direction only: a row whose popup no longer exists is caught by
                    // the null checks in the test above.
                    EXPECT_TRUE(rows.count(std::string(scene) + "/" + p->gameObject().name()))
                        << p->gameObject().name() << " in " << scene << " has no row";
                }
        });
    }
}
