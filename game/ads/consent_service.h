#pragma once
// Our consent service: it says whether the consent form is required (a setting:
// required, not required, or failing to answer), shows the form, a popup of ours, and
// remembers the player's answer in the preferences ("consent_answer": 1 yes, 0 no).
#include <functional>
#include <string>
#include <vector>

#include "engine/core/singleton.h"
#include "game/core/ad_network_settings.h"
#include "game/ui/message_popup.h"

class ConsentService : public Utilities::SingletonDontDestroy<ConsentService> {
public:
    static constexpr const char* AnswerKey = "consent_answer";
    using Done = std::function<void(const std::string* error)>;

    void SetMode(AdNetworkSettings::Consent mode) { _mode = mode; }
    AdNetworkSettings::Consent mode() const { return _mode; }

    /// Fetches whether consent is needed; done(error) (null error when it worked).
    void RequestConsentInfoUpdate(bool tagForUnderAgeOfConsent, Done done);
    /// Shows the form when the player must answer and has not; done(formError) once
    /// it is dismissed, or at once when no form is needed. A second ask while the form
    /// is up waits for the same answer.
    void LoadAndShowConsentFormIfRequired(Done done);
    /// Whether ads may be requested now.
    bool CanRequestAds() const;

    MessagePopup* form() const { return _form.Get(); }
    bool FormShowing() const;

private:
    AdNetworkSettings::Consent _mode = AdNetworkSettings::Consent::NotRequired;
    bool _infoUpdated = false;
    engine::ObjectRef<MessagePopup> _form;
    std::vector<Done> _waiting;  // every ask the open form will answer
};

ConsentService* CreateConsentService(AdNetworkSettings::Consent mode);

/// The consent step: info update, the form if required, then `allowed` only when ads
/// may be requested. Each stop is logged under `tag`.
void RunConsentStep(const char* tag, std::function<void()> allowed);
