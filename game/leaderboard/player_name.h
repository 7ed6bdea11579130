#pragma once
// The nickname: the popup that asks for it (free and not skippable the first time,
// for a rewarded video afterwards), the rules it must meet, the labels that show it,
// and the home component that asks for the first one.
#include <string>

#include "engine/ui/input_field.h"
#include "game/data/game_data.h"
#include "engine/ui/ui.h"
#include "game/ui/in_game_popup_base.h"

class ChangeUserName : public InGamePopupBase {
public:
    static constexpr const char* AutoOpenChangeNameKey = GameData::AutoOpenChangeNamePrefKey;
    static constexpr size_t kMaxLength = 30;  // UTF-16 code units

    engine::ObjectRef<engine::InputField> inputField;
    engine::ObjectRef<engine::Button> btnSetName;
    engine::ObjectRef<engine::RichText> btnSetNameTmp;
    engine::ObjectRef<engine::Button> closeButton;

    /// No nickname has been confirmed yet.
    static bool IsFirstTime();
    void OnShow() override;
    void OnClose() override;
    void RefreshRenameButton();
    void OnChangeName();
    /// Shows the first broken rule's toast.
    static bool IsValidUserName(const std::string& userName);
    /// Leading and trailing white space removed.
    static std::string Trim(const std::string& text);
    bool limitAction() const { return _limitAction; }

    void Awake() override;
    /// While the first nickname is asked for, a popup opened after it goes under it.
    void LateUpdate() override;
    /// The back key cannot dismiss the first choice.

protected:
    void OnCompleteShow() override;

private:
    void OnConfirm();
    bool _limitAction = false;
    int _frontOrder = 0;  // the popup counter when this popup was last put on top
};

/// A label showing the nickname; follows every rename while enabled.
class PlayerInfoField : public engine::Behaviour {
public:
    engine::ObjectRef<engine::RichText> nameTmp;
    void OnCompleteChangeUserName(bool isUpdateSuccess, std::string newName);
    void OnEnable() override;
    void OnDisable() override;

private:
    bool _subscribed = false;
};

/// Asks for the first nickname when the home screen starts.
class PopupHomeManager : public engine::Behaviour {
public:
    engine::ObjectRef<ChangeUserName> popupChangeName;
    void Start() override;
};

/// The nickname popup under parent, built inactive.
ChangeUserName* CreateChangeUserNamePopup(engine::Transform* parent);
