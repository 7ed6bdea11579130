#include "game/leaderboard/player_name.h"

#include "engine/platform/prefs.h"
#include "game/ads/ads_manager.h"
#include "game/core/text_extension.h"
#include "game/leaderboard/simple_leaderboard.h"
#include "game/ui/notify.h"
#include "game/ui/shared_audio_manager.h"
#include "game/ui/ui_build.h"

using namespace engine;

namespace {
void Toast(const char* text) {
    if (Notify* n = Notify::Instance()) n->OnShowToast(text);
}
void Click() {
    if (SharedAudioManager* audio = SharedAudioManager::Instance()) audio->PlayClick();
}
bool IsWhite(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
// UTF-16 code units of UTF-8 text: four-byte sequences take two.
size_t Utf16Length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        n += (c >= 0xF0) ? 2 : 1;
    }
    return n;
}
}  // namespace

bool ChangeUserName::IsFirstTime() { return Prefs::GetInt(AutoOpenChangeNameKey, 0) == 0; }

std::string ChangeUserName::Trim(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && IsWhite(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && IsWhite(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

bool ChangeUserName::IsValidUserName(const std::string& userName) {
    if (userName.empty()) {
        Toast("Please enter your nickname!");
        return false;
    }
    for (unsigned char c : userName)
        if (IsWhite(c)) {
            Toast("Nickname cannot contain spaces!");
            return false;
        }
    if (Utf16Length(userName) > kMaxLength) {
        Toast("Nickname can be up to 30 characters in length!");
        return false;
    }
    return true;
}

void ChangeUserName::Awake() {
    ObjectRef<ChangeUserName> self(this);
    if (Button* b = btnSetName.Get()) b->onClick.Add([self] {
        if (ChangeUserName* me = self.Get()) me->OnConfirm();
    });
    if (Button* b = closeButton.Get()) b->onClick.Add([self] {
        ChangeUserName* me = self.Get();
        if (!me || me->_limitAction) return;
        Click();
        me->OnClose();
    });
}

void ChangeUserName::OnShow() {
    InGamePopupBase::OnShow();
    _frontOrder = CurrentSortingOrder();
    RefreshRenameButton();
    if (InputField* field = inputField.Get()) field->SetTextWithoutNotify("");
    _limitAction = false;
}

// The first nickname cannot be skipped, so nothing may cover it: a popup opened after
// it (a page that shows itself again on its first frame, a screen opened from outside
// the game) goes under it before the frame is drawn or touched.
void ChangeUserName::LateUpdate() {
    if (_limitAction || !IsFirstTime() || CurrentSortingOrder() == _frontOrder) return;
    BringToFront();
    _frontOrder = CurrentSortingOrder();
}

void ChangeUserName::OnCompleteShow() {
    if (InputField* field = inputField.Get()) field->ActivateInputField();
}

void ChangeUserName::OnClose() {
    InGamePopupBase::OnClose();
    _limitAction = true;
}

void ChangeUserName::RefreshRenameButton() {
    const bool first = IsFirstTime();
    if (Button* close = closeButton.Get()) close->gameObject().SetActive(!first);
    if (RichText* label = btnSetNameTmp.Get()) {
        label->SetText(first ? "OK" : "<sprite=0> RENAME");
        label->fontSize = first ? 48 : 40;
    }
}

void ChangeUserName::OnConfirm() {
    if (_limitAction) return;
    Click();
    if (IsFirstTime()) {
        OnChangeName();
        return;
    }
    const std::string typed = inputField.Get() ? inputField->text() : std::string();
    // The paid rename checks the text as typed, before any video.
    if (!IsValidUserName(typed)) return;
    Log::Warn("LEADERBOARD: Watch Ads!");
    ObjectRef<ChangeUserName> self(this);
    AdsManager::ShowVideoReward(
        [self] {
            if (ChangeUserName* me = self.Get()) me->OnChangeName();
        },
        nullptr, "RW_ChangeName", 1, true);
}

void ChangeUserName::OnChangeName() {
    const std::string name = Trim(inputField.Get() ? inputField->text() : std::string());
    if (!IsValidUserName(name)) return;
    Prefs::SetString(SimpleLeaderboard::NameChangeKey, name);
    Prefs::SetInt(SimpleLeaderboard::SaveChangeNameKey, 0);
    Prefs::SetInt(AutoOpenChangeNameKey, 1);
    Prefs::Save();
    SimpleLeaderboard* client = SimpleLeaderboard::Instance();
    if (client && client->SignInSuccess()) client->UpdatePlayerName(name);
    else if (client) client->OnCompleteChangeUserName.Raise(false, name);  // the labels show it now; pushed at the next sign-in
    _limitAction = true;
    OnClose();
}

// --- PlayerInfoField ------------------------------------------------------------------

void PlayerInfoField::OnEnable() {
    if (SimpleLeaderboard* client = SimpleLeaderboard::Instance()) {
        client->OnCompleteChangeUserName.Add(this, &PlayerInfoField::OnCompleteChangeUserName);
        _subscribed = true;
    }
    if (RichText* t = nameTmp.Get()) {
        t->SetText(Prefs::HasKey(SimpleLeaderboard::NameChangeKey) ? Prefs::GetString(SimpleLeaderboard::NameChangeKey) : "???");
        TextExtension::Ellipsis(t);
    }
}

void PlayerInfoField::OnDisable() {
    if (_subscribed && !SimpleLeaderboard::IsNull())
        SimpleLeaderboard::Instance()->OnCompleteChangeUserName.Remove(this, &PlayerInfoField::OnCompleteChangeUserName);
    _subscribed = false;
}

void PlayerInfoField::OnCompleteChangeUserName(bool, std::string newName) {
    if (RichText* t = nameTmp.Get()) {
        t->SetText(newName);
        TextExtension::Ellipsis(t);
    }
}

void PopupHomeManager::Start() {
    if (ChangeUserName* popup = popupChangeName.Get(); popup && ChangeUserName::IsFirstTime()) popup->OnShow();
}

// --- building ----------------------------------------------------------------------------

ChangeUserName* CreateChangeUserNamePopup(Transform* parent) {
    const Color ink = Color::FromHex("#4A2F23");
    Canvas* canvas = UI::CreateCanvas("ChangeUserName", Canvas::kScreenSpaceCamera, parent);
    GameObject* root = &canvas->gameObject();
    root->SetActive(false);
    canvas->SetOverrideSorting(true);
    ui_build::Stretch(root);
    RectTransform* dimRect = ui_build::Rect("Background", &root->transform(), {});
    ui_build::Stretch(dimRect);
    Image* dim = ui_build::AddImage(&dimRect->gameObject(), nullptr, Color(0.05f, 0.02f, 0.12f, 0.62f), true);
    const Vec2 size{860, 640};
    RectTransform* content = ui_build::Rect("Content", &root->transform(), {{0.5f, 0.5f}, {0, 120}, size});
    auto* group = content->gameObject().AddComponent<CanvasGroup>();
    Transform* c = &content->transform();
    ui_build::Image("Card", c, {{0.5f, 0.5f}, {}, size}, "Sprites/UI/Panel")->raycastTarget = true;
    RichText* title = ui_build::Text("Title", c, {{0.5f, 1}, {0, -95}, {760, 110}}, "NICKNAME", 80, Color::FromHex("#FF7A45"));
    title->outline = true;
    title->outlineColor = Color(0.35f, 0.1f, 0, 0.8f);
    title->outlineWidth = 4;
    ui_build::Text("Hint", c, {{0.5f, 1}, {0, -185}, {760, 60}}, "How should the boards call you?", 40, Color::FromHex("#8A6A55"));

    Image* box = ui_build::Image("InputField", c, {{0.5f, 1}, {0, -300}, {700, 120}}, "Sprites/UI/Panel_9Slice", Color::White());
    box->raycastTarget = true;
    RichText* typed = ui_build::Text("Text", &box->transform(), {{0.5f, 0.5f}, {}, {650, 100}}, "", 52, ink, TextAnchor::MiddleLeft);
    RichText* placeholder = ui_build::Text("Placeholder", &box->transform(), {{0.5f, 0.5f}, {}, {650, 100}}, "Your nickname", 52,
                                           Color(0.55f, 0.45f, 0.4f, 0.6f), TextAnchor::MiddleLeft);
    auto* field = box->gameObject().AddComponent<InputField>();
    field->textComponent = typed;
    field->placeholder = placeholder;
    field->caretColor = ink;
    field->characterLimit = 40;  // room to see the length rule's toast

    Button* ok = ui_build::Button("BtnSetName", c, {{0.5f, 0}, {0, 110}, {420, 140}}, "Sprites/UI/Button_Green");
    RichText* okLabel = ui_build::Text("Label", &ok->transform(), {{0.5f, 0.5f}, {0, 4}, {400, 120}}, "OK", 48);
    okLabel->outline = true;
    okLabel->outlineColor = Color(0, 0.25f, 0, 0.6f);
    Button* close = ui_build::Button("CloseButton", c, {{1, 1}, {-20, -20}, {110, 110}}, "Sprites/UI/Close");

    auto* popup = root->AddComponent<ChangeUserName>();
    popup->SetCanvas(canvas);
    popup->background = dim;
    popup->contentCanvasGroup = group;
    popup->inputField = field;
    popup->btnSetName = ok;
    popup->btnSetNameTmp = okLabel;
    popup->closeButton = close;
    popup->backButton = close;  // hidden on the first visit: no way out but a name
    return popup;
}
