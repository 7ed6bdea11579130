/*
 * Takes a nickname from an input field, checks it, stores it in the prefs and hands it to the
 * leaderboard client, whose OnCompleteChangeUserName event makes the enabled labels redraw. A
 * confirm goes straight to OnChangeName while no name has been confirmed, and through a rewarded
 * video after that. One stored flag, read by IsFirstTime, decides that path, whether the close
 * button shows and whether the home screen opens the popup by itself. _limitAction shuts both
 * buttons from the start of a close until the next OnShow.
 */
#include "game/leaderboard/player_name.h"

#include "engine/platform/prefs.h"
#include "game/ads/ads_manager.h"
#include "game/core/text_extension.h"
#include "game/leaderboard/simple_leaderboard.h"
#include "game/ui/notify.h"
#include "game/ui/popup_shell.h"
#include "game/ui/shared_audio_manager.h"
#include "game/core/ui_build.h"

using namespace engine;

namespace {
void Toast(const char* text) {
    if (Notify* n = Notify::Instance()) n->OnShowToast(text);
}
void Click() {
    if (SharedAudioManager* audio = SharedAudioManager::Instance()) audio->PlayClick();
}
// Matches ASCII white space only, so no byte of a multi-byte UTF-8 character can match and text
// may be tested byte by byte.
bool IsWhite(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
// UTF-16 code units of UTF-8 text: four-byte sequences take two.
size_t Utf16Length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        // "é" (C3 A9) counts 1, as its second byte is skipped above; an emoji led by F0 counts 2,
        // like its surrogate pair.
        n += (c >= 0xF0) ? 2 : 1;
    }
    return n;
}
}  // namespace

bool ChangeUserName::IsFirstTime() { return Prefs::GetInt(AutoOpenChangeNameKey, 0) == 0; }

std::string ChangeUserName::Trim(const std::string& text) {
    // [b, e) is the part kept. For " Ann " it ends as [1, 4); text of white space alone ends with
    // b == e and gives an empty string.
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
    // Counted in UTF-16 units, not bytes or visible characters: 15 four-byte emoji make 30 and
    // pass, 16 make 32 and fail.
    if (Utf16Length(userName) > kMaxLength) {
        Toast("Nickname can be up to 30 characters in length!");
        return false;
    }
    return true;
}

void ChangeUserName::Awake() {
    // The click handlers hold a reference they look up at each click, not a bare pointer, and do
    // nothing when it no longer resolves.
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
    // Read after the base class has shown the popup, so that LateUpdate takes only a later change
    // of the counter as another popup having opened.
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
    // Read again after the move: with the old value kept, the test above would go on seeing a
    // difference and bring the popup forward frame after frame.
    _frontOrder = CurrentSortingOrder();
}

void ChangeUserName::OnCompleteShow() {
    if (InputField* field = inputField.Get()) field->ActivateInputField();
}

void ChangeUserName::OnClose() {
    InGamePopupBase::OnClose();
    // Also stops LateUpdate from pulling a closing popup back to the front.
    _limitAction = true;
}

void ChangeUserName::RefreshRenameButton() {
    // Read at each show, so the popup changes from "OK" without a close button to "RENAME" with
    // one the next time it opens after a first name.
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
    // Not trimmed here: " Ann " is refused for its spaces, while as a first name it goes through
    // OnChangeName and is stored as "Ann".
    const std::string typed = inputField.Get() ? inputField->text() : std::string();
    // The paid rename checks the text as typed, before any video.
    if (!IsValidUserName(typed)) return;
    Log::Warn("LEADERBOARD: Watch Ads!");
    ObjectRef<ChangeUserName> self(this);
    // The rename hangs on the first callback alone. It runs later, so OnChangeName reads and
    // checks the field again instead of relying on the text tested above.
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
    // 0 marks the name as not yet on the server. The client sets it to 1 once a push succeeds and,
    // after a sign-in, pushes a stored name still marked 0.
    Prefs::SetInt(SimpleLeaderboard::SaveChangeNameKey, 0);
    Prefs::SetInt(AutoOpenChangeNameKey, 1);
    // Saved before the client is asked, so the new name does not depend on the request: a failed
    // push leaves it stored and still marked as unsent.
    Prefs::Save();
    SimpleLeaderboard* client = SimpleLeaderboard::Instance();
    // When signed in, nothing is raised here: the client raises the event itself after the server
    // has accepted the name, so the labels change only then.
    if (client && client->SignInSuccess()) client->UpdatePlayerName(name);
    else if (client) client->OnCompleteChangeUserName.Raise(false, name);  // the labels show it now; pushed at the next sign-in
    _limitAction = true;
    OnClose();
}

// --- PlayerInfoField ------------------------------------------------------------------

void PlayerInfoField::OnEnable() {
    if (SimpleLeaderboard* client = SimpleLeaderboard::Instance()) {
        client->OnCompleteChangeUserName.Add(this, &PlayerInfoField::OnCompleteChangeUserName);
        // Remembers that a client was there to subscribe to, so OnDisable removes only a handler
        // that was added.
        _subscribed = true;
    }
    if (RichText* t = nameTmp.Get()) {
        t->SetText(Prefs::HasKey(SimpleLeaderboard::NameChangeKey) ? Prefs::GetString(SimpleLeaderboard::NameChangeKey) : "???");
        TextExtension::Ellipsis(t);
    }
}

void PlayerInfoField::OnDisable() {
    // The client may be gone before the label, so IsNull is asked before Instance is dereferenced.
    if (_subscribed && !SimpleLeaderboard::IsNull())
        SimpleLeaderboard::Instance()->OnCompleteChangeUserName.Remove(this, &PlayerInfoField::OnCompleteChangeUserName);
    _subscribed = false;
}

// The success flag is ignored on purpose of display: a name kept only locally (false) shows just
// like one the server took (true).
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
    PopupShellDef def;
    def.name = "ChangeUserName";
    def.parent = parent;
    def.size = {860, 640};
    def.offset = {0, 120};
    def.title.text = "NICKNAME";
    // A place is anchor, anchored position and size; {0.5, 1} anchors to the middle of the top
    // edge, so a negative y lies below it.
    def.title.place = {{0.5f, 1}, {0, -95}, {760, 110}};
    def.title.fontSize = 80;
    def.title.color = Color::FromHex("#FF7A45");
    def.title.outline = true;
    def.title.outlineColor = Color(0.35f, 0.1f, 0, 0.8f);
    def.title.outlineWidth = 4;
    def.close.build = true;
    def.close.name = "CloseButton";
    def.close.place = {{1, 1}, {-20, -20}, {110, 110}};
    const PopupShell shell = BuildPopupShell(def);
    Transform* c = &shell.content->transform();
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

    auto* popup = AttachPopup<ChangeUserName>(shell);  // its close is hidden on the first visit: no way out but a name
    // Awake and OnShow reach the widgets through these references and skip null ones, so one left
    // unset would give a dead button or field without an error.
    popup->inputField = field;
    popup->btnSetName = ok;
    popup->btnSetNameTmp = okLabel;
    return popup;
}
