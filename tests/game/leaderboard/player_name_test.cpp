// The nickname popup on the real home screen, and its rules.
#include "engine/platform/prefs.h"
#include "game/core/text_extension.h"
#include "game/leaderboard/player_name.h"
#include "game/leaderboard/simple_leaderboard.h"
#include "game/ui/home_scene.h"
#include "game/ui/notify.h"
#include "game/ui/back_key_handler.h"
#include "game/scenes/showcase.h"
#include "game/ui/navigator.h"
#include "tests/support/ads_test_support.h"
#include "tests/support/game_fixture.h"

using namespace engine;

namespace {

// Tests the nickname popup on the home screen: the rules for a name, the compulsory first name,
// the rename paid for with a video, and how the popup covers other screens. Preferences decide
// which case runs: autoOpenChangeName at 1 means the name was already asked for, and nameChange
// holds the stored name. They have to be set before Home is opened. The tests then type into the
// field, tap the button, step frames, and look at the popup, the toasts and the preferences. No
// server runs, so the names are checked and stored locally.
struct NameFixture : GameFixture {
    NameFixture() { firstRunNickname = true; }
    void SetUp() override {
        GameFixture::SetUp();
        CreateSimpleLeaderboard();  // as the start-up makes it (offline here: no server)
    }
    // Looked up anew on each call because opening Home again makes a new popup. It needs Home to
    // be open, as the scene instance is used without a null check.
    ChangeUserName* Popup() { return dynamic_cast<ChangeUserName*>(HomeScene::Instance()->changeUserNamePopup.Get()); }
    bool IsOpen() { return Popup()->gameObject().activeInHierarchy(); }
    /// A toast with this text is on screen or waiting.
    bool ToastShows(const std::string& text) {
        Notify* n = Notify::Instance();
        if (!n) return false;
        // Toasts on screen hold the text with its line breaks put in, while the queue holds it as
        // given, so the two places are compared with different strings.
        const std::string shown = Notify::BreakLongLine(text);
        bool found = false;
        std::vector<ToastCell*> cells;
        // Looks through every loaded scene, as the toasts need not live in the active one.
        app.scenes().ForEachLoadedScene([&](Scene& scene) {
            cells.clear();
            scene.FindObjectsOfType<ToastCell>(cells);
            for (ToastCell* c : cells)
                if (c->gameObject().activeInHierarchy() && c->content() == shown) found = true;
        });
        // Only the newest waiting toast is compared; an older one further up the queue is not
        // found. The empty check has to come first, before the queue is peeked.
        return found || (!n->queue().IsEmpty() && n->queue().PeekBack() == text);
    }
    void Type(const std::string& text) { Popup()->inputField->SetText(text); }
    void Confirm() { TapRect(Popup()->btnSetName->GetComponent<RectTransform>()); }
};

}  // namespace

TEST_F(NameFixture, NicknameRulesApplyInOrderEachWithItsToast) {
    Open("Home");
    // The toast doubles as the expected verdict: null means the name must be accepted.
    struct Case {
        std::string name;
        const char* toast;  // null: accepted
    };
    // Exactly the longest length allowed; one more letter makes it 31 and is refused.
    const std::string thirty(30, 'a');
    std::string accents, emoji;
    // Limits are counted in UTF-16 code units. This accented letter takes two bytes but one unit,
    // so 30 of them pass, although a count of bytes would give 60 and refuse them.
    for (int i = 0; i < 30; ++i) accents += "\xC3\xA9";  // 30 code units in 60 bytes
    // Each of these takes four bytes and two code units, so 16 of them count as 32 and are
    // refused, although a reader sees only 16 characters.
    for (int i = 0; i < 16; ++i) emoji += "\xF0\x9F\x8D\x89";  // 32 code units
    const Case cases[] = {
        {"", "Please enter your nickname!"},
        {"a b", "Nickname cannot contain spaces!"},
        {"tab\there", "Nickname cannot contain spaces!"},
        {" " + thirty + "a", "Nickname cannot contain spaces!"},  // the space rule comes before the length rule
        {thirty, nullptr},
        {thirty + "a", "Nickname can be up to 30 characters in length!"},
        {accents, nullptr},
        {emoji, "Nickname can be up to 30 characters in length!"},
    };
    for (const Case& c : cases) {
        // Without the pause a toast from the case before could satisfy the check, since several
        // cases expect the same text.
        driver.StepSeconds(1.5f);  // earlier toasts have gone
        const bool ok = ChangeUserName::IsValidUserName(c.name);
        EXPECT_EQ(ok, c.toast == nullptr) << c.name;
        if (c.toast) {
            EXPECT_TRUE(ToastShows(c.toast)) << c.name;
        }
    }
}

TEST_F(NameFixture, TheFirstNicknameIsAskedForCannotBeSkippedAndIsStoredTrimmed) {
    Open("Home");
    driver.StepSeconds(0.6f);
    ASSERT_TRUE(IsOpen()) << "asked for on the first run";
    EXPECT_FALSE(Popup()->closeButton->gameObject().activeSelf()) << "no way to dismiss it";
    EXPECT_EQ(Popup()->btnSetNameTmp->text(), "OK");
    BackKeyHandler::Instance()->HandleBackKey();
    driver.StepSeconds(0.5f);
    EXPECT_TRUE(IsOpen()) << "the back key cannot dismiss it either";

    Type("a b");
    Confirm();
    driver.StepSeconds(0.5f);
    EXPECT_TRUE(IsOpen()) << "an invalid name keeps it open";
    EXPECT_TRUE(ToastShows("Nickname cannot contain spaces!"));
    EXPECT_EQ(Popup()->inputField->text(), "a b") << "the text as typed";

    // The first name is trimmed before it is checked, so spaces around it are allowed and Kiwi is
    // stored; a space inside, as in the try above, is still refused.
    Type("  Kiwi  ");
    Confirm();
    driver.StepSeconds(0.6f);
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(Prefs::GetString("nameChange"), "Kiwi");
    // The default of -1 tells a stored 0 from a key that was never written.
    EXPECT_EQ(Prefs::GetInt("saveChangeName", -1), 0);
    EXPECT_EQ(Prefs::GetInt("autoOpenChangeName"), 1);
    GameObject* label = app.scenes().Find("Canvas/PagedView/Content/HomePage/NicknameSlot/NicknameButton/Name");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetComponent<RichText>()->text(), "Kiwi") << "the nickname button follows";

    // Home again: nothing asks any more.
    Open("Home");
    driver.StepSeconds(0.6f);
    EXPECT_FALSE(IsOpen());
}

TEST_F(NameFixture, APaidRenameRefusesSpacesBeforeAnyVideoAndRenamesOnceWatched) {
    // Puts the player past the first run, with a name already stored, so Home opens without the
    // popup and the button leads to the paid rename.
    Prefs::SetInt("autoOpenChangeName", 1);
    Prefs::SetString("nameChange", "Kiwi");
    Open("Home");
    ads_test::MakeAdsAlwaysReady();
    driver.StepSeconds(1.f);
    TapRect(HomeScene::Instance()->changeNameButton->GetComponent<RectTransform>());
    driver.StepSeconds(0.6f);
    ASSERT_TRUE(IsOpen());
    EXPECT_TRUE(Popup()->closeButton->gameObject().activeSelf());
    EXPECT_EQ(Popup()->btnSetNameTmp->text(), "<sprite=0> RENAME");
    EXPECT_EQ(Popup()->btnSetNameTmp->fontSize, 40);

    for (const char* bad : {"Ki wi", " Lime "}) {  // the second is refused as typed, though valid once trimmed
        Type(bad);
        Confirm();
        driver.Step(3);
        // The name is checked before the video starts, so the player does not watch one for a name
        // that would be refused.
        EXPECT_FALSE(ads_test::IsAdShowing()) << bad;
        EXPECT_TRUE(IsOpen());
        driver.StepSeconds(1.f);
    }
    Type("Lime");
    Confirm();
    driver.Step(3);
    ASSERT_TRUE(ads_test::IsAdShowing());
    // The new name is held back while the video runs; it is stored once the video has been watched
    // to its end.
    EXPECT_EQ(Prefs::GetString("nameChange"), "Kiwi") << "nothing changes before the video is watched";
    ASSERT_TRUE(ads_test::WatchShowingAdToEnd(driver));
    driver.StepSeconds(0.6f);
    EXPECT_EQ(Prefs::GetString("nameChange"), "Lime");
    EXPECT_FALSE(IsOpen());
}

TEST_F(NameFixture, ANameTooWideForItsLabelEndsInAnEllipsisThatFits) {
    Prefs::SetInt("autoOpenChangeName", 1);
    Prefs::SetString("nameChange", "Player_WWWWW");
    Open("Home");
    GameObject* go = app.scenes().Find("Canvas/PagedView/Content/HomePage/NicknameSlot/NicknameButton/Name");
    ASSERT_NE(go, nullptr);
    auto* label = go->GetComponent<RichText>();
    // Makes the label narrow enough that the name cannot fit, whatever width the scene gives it.
    label->GetComponent<RectTransform>()->SetSizeDelta({180, 90});
    auto* field = app.scenes().Find("Canvas/PagedView/Content/HomePage/NicknameSlot/NicknameButton")->GetComponent<PlayerInfoField>();
    ASSERT_NE(field, nullptr);
    // Calls the handler directly with the same name so that the text is fitted again, now to the
    // new width.
    field->OnCompleteChangeUserName(false, "Player_WWWWW");
    const std::string shown = label->text();
    // Guards the substr below: for a shorter text, size minus 3 would wrap round to a huge
    // position and throw.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    // Measured with the dots included, because cutting the name to 180 and then adding them would
    // overflow the label.
    EXPECT_LE(TextExtension::GetPreferredWidth(label, shown), 180.f);
}

// The first nickname comes before anything else: a page or popup opened from the
// command line on a first run opens under it, is drawn under it and takes no touch
// until a name is chosen.
TEST_F(NameFixture, AScreenOpenedOnAFirstRunStaysUnderTheNicknamePopupUntilANameIsChosen) {
    for (const char* screen : {"shop", "skins", "leaderboard", "settings"}) {
        SCOPED_TRACE(screen);
        // Confirming a name in the previous round stored 1 here, so it is reset before Home opens
        // or the popup would not appear again.
        Prefs::SetInt("autoOpenChangeName", 0);
        Open("Home");
        driver.Step(2);
        ASSERT_TRUE(IsOpen());
        ASSERT_TRUE(OpenShowcase(screen));
        driver.StepSeconds(0.6f);
        Navigator* nav = app.scenes().activeScene()->FindObjectOfType<Navigator>();
        // The settings popup belongs to the home scene and the other three to the navigator.
        PopupBase* opened = std::string(screen) == "shop"          ? nav->shopPopup.Get()
                            : std::string(screen) == "skins"       ? nav->shopSkinPopup.Get()
                            : std::string(screen) == "leaderboard" ? nav->leaderboardHomePopup.Get()
                                                                   : HomeScene::Instance()->settingPopup.Get();
        ASSERT_TRUE(opened && opened->gameObject().activeInHierarchy()) << "the screen opened";
        EXPECT_TRUE(IsOpen()) << "the nickname is still asked for";
        // The sorting order decides both what is drawn on top and what a touch meets first.
        EXPECT_GT(Popup()->GetCanvas()->sortingOrder(), opened->GetCanvas()->sortingOrder()) << "drawn above";
        // A touch in the middle of the opened screen lands on the nickname popup.
        auto* openedRect = opened->GetComponent<RectTransform>();
        // The screen rectangle is read right after this, so the layout has to be up to date or the
        // middle could be wrong.
        Canvas::UpdateLayoutOf(*openedRect);
        const Vec2 middle = openedRect->screenRect().center();
        GameObject* hit = app.Get<EventSystem>().RaycastUI(middle);
        ASSERT_NE(hit, nullptr);
        EXPECT_TRUE(hit->transform().IsChildOf(&Popup()->transform())) << "hit " << hit->name();

        Type("Berry");
        Confirm();
        driver.StepSeconds(0.6f);
        EXPECT_FALSE(IsOpen());
        // The same point is tested again: once the nickname popup has closed, the touch must reach
        // the screen that was under it.
        hit = app.Get<EventSystem>().RaycastUI(middle);
        ASSERT_NE(hit, nullptr);
        EXPECT_TRUE(hit->transform().IsChildOf(&opened->transform())) << "then the screen takes it: " << hit->name();
    }
}
