/*
 * Asks the player for consent to ads when the mode requires it, keeps the answer in the
 * preferences and tells callers when the step is over. RunConsentStep drives the order: update the
 * information, show the form if needed, then test CanRequestAds and run the caller's action. A
 * Done callback gets a pointer to an error text or null; null means that the step ended, not that
 * the player agreed.
 */
#include "game/ads/consent_service.h"

#include "engine/core/log.h"
#include "engine/platform/prefs.h"
#include "game/ui/message_popup.h"

using namespace engine;

void ConsentService::RequestConsentInfoUpdate(bool /*tagForUnderAgeOfConsent*/, Done done) {
    if (_mode == AdNetworkSettings::Consent::Failing) {
        // A local string: the pointer is valid only during the call, so a callback must copy what
        // it wants to keep.
        const std::string error = "consent information unavailable (network error)";
        if (done) done(&error);
        return;
    }
    _infoUpdated = true;
    if (done) done(nullptr);
}

bool ConsentService::FormShowing() const {
    MessagePopup* f = _form.Get();
    return f && f->IsShowing();
}

void ConsentService::LoadAndShowConsentFormIfRequired(Done done) {
    if (!_infoUpdated) {
        const std::string error = "no consent information: update it first";
        if (done) done(&error);
        return;
    }
    // A stored refusal counts as an answer too, so the form is not shown again after either
    // button.
    if (_mode != AdNetworkSettings::Consent::Required || Prefs::HasKey(AnswerKey)) {
        if (done) done(nullptr);
        return;
    }
    // One form serves several callers: a request made while it is up joins the list and is
    // answered with the rest.
    if (FormShowing()) {
        _waiting.push_back(std::move(done));
        return;
    }
    _waiting.assign(1, std::move(done));
    MessagePopup* form = _form.Get();
    if (!form) {
        form = CreateMessagePopup("ConsentForm");
        _form = form;
    }
    auto answer = [this](bool yes) {
        // Stored before the callbacks run, because RunConsentStep's callback reads it back through
        // CanRequestAds.
        Prefs::SetInt(AnswerKey, yes ? 1 : 0);
        Prefs::Save();
        if (MessagePopup* f = _form.Get()) f->OnClose();
        Log::Info("CONSENT: the player %s personalised ads", yes ? "accepted" : "refused");
        // The list is emptied before the calls, since a callback may make a new request and change
        // _waiting during the loop.
        std::vector<Done> waiting = std::move(_waiting);
        _waiting.clear();
        for (Done& d : waiting)
            if (d) d(nullptr);
    };
    form->SetHeader("YOUR PRIVACY");
    form->Setup("",
                "We and our ad partners would like to use data from this device to show ads that suit you "
                "and to measure how they do.\n\nYou can play either way.",
                "Accept", "Refuse", [answer] { answer(true); }, [answer] { answer(false); });
    form->OnShow();
}

bool ConsentService::CanRequestAds() const {
    switch (_mode) {
        case AdNetworkSettings::Consent::NotRequired: return true;
        case AdNetworkSettings::Consent::Failing: return false;
        // With no answer stored, the default 0 reads as a refusal.
        case AdNetworkSettings::Consent::Required: return Prefs::GetInt(AnswerKey, 0) == 1;
    }
    return false;
}

ConsentService* CreateConsentService(AdNetworkSettings::Consent mode) {
    ConsentService* c = ConsentService::Instance();
    if (!c) {
        GameObject* go = GameObject::Create("ConsentService");
        c = go->AddComponent<ConsentService>();
    }
    c->SetMode(mode);
    return c;
}

void RunConsentStep(const char* tag, std::function<void()> allowed) {
    ConsentService* consent = ConsentService::Instance();
    if (!consent) {
        Log::Error("%s: no consent service", tag);
        return;
    }
    consent->RequestConsentInfoUpdate(false, [tag, allowed](const std::string* error) {
        if (error) {
            Log::Error("%s: consent update failed: %s", tag, error->c_str());
            return;
        }
        ConsentService* c = ConsentService::Instance();
        if (!c) return;
        c->LoadAndShowConsentFormIfRequired([tag, allowed](const std::string* formError) {
            if (formError) {
                Log::Error("%s: consent form failed: %s", tag, formError->c_str());
                return;
            }
            // The form can stay open for long, so the service is looked up again rather than kept
            // from before.
            ConsentService* again = ConsentService::Instance();
            if (!again || !again->CanRequestAds()) {
                Log::Info("%s: ads may not be requested; app-open ads stay off", tag);
                return;
            }
            if (allowed) allowed();
        });
    });
}
