#include "game/data/reward_popup.h"

#include <string>
#include <utility>

#include "game/data/daily_ui.h"
#include "game/data/game_data.h"

using namespace engine;

void Reward::Setup(std::shared_ptr<Sprite> iconSprite, int32_t amount) {
    if (engine::Image* icon = iconImage.Get()) {
        icon->sprite = std::move(iconSprite);
        icon->color.a = icon->sprite ? 1.f : 0.f;
    }
    if (RichText* t = amountTmp.Get()) t->SetText("x" + std::to_string(amount));
}

void Reward::Show(float delay, std::function<void()> onComplete) {
    gameObject().SetActive(true);
    Tweens::Kill(&transform());
    transform().SetLocalScale(0.f);
    Tween t = Tweens::Scale(&transform(), restScale, 0.2f).SetEase(Ease::OutBack).SetDelay(delay).SetUpdate(true);
    if (onComplete) t.OnComplete(std::move(onComplete));
}

void RewardPopup::Awake() {
    if (Button* b = closeButton.Get())
        b->onClick.Add([this] {
            daily_ui::PlayClick();
            OnClose();
        });
}

void RewardPopup::SetUp(const std::vector<RewardData>& newRewardData) {
    _rewardData.insert(_rewardData.end(), newRewardData.begin(), newRewardData.end());
}

void RewardPopup::OnShow() {
    InGamePopupBase::OnShow();
    _closingForGood = false;
    if (_rewardData.empty()) return;
    if (UIShiny* f = fx.Get()) f->Play();
    daily_ui::PlayGetItem();
    const size_t n = std::min<size_t>(static_cast<size_t>(std::max(1, maxRewardDisplay)), _rewardData.size());
    Transform* container = rewardContainer.Get();
    while (_availableReward.size() < n && rewardFactory && container) {
        Reward* made = rewardFactory(container);
        if (!made) break;
        made->gameObject().SetActive(false);
        _availableReward.emplace_back(made);
    }
    GameData* data = GameData::Instance();
    for (size_t i = 0; i < _availableReward.size(); ++i) {
        Reward* view = _availableReward[i].Get();
        if (!view) continue;
        if (i >= n) {
            view->gameObject().SetActive(false);
            continue;
        }
        const RewardData& item = _rewardData[i];
        std::shared_ptr<Sprite> icon;
        if (data)
            if (auto it = data->itemSpriteDic.find(item.itemType); it != data->itemSpriteDic.end()) icon = it->second;
        view->Setup(icon, item.amount);
        view->Show(0.f);
    }
    _rewardData.erase(_rewardData.begin(), _rewardData.begin() + static_cast<std::ptrdiff_t>(n));
}

void RewardPopup::OnClose() {
    if (UIShiny* f = fx.Get()) f->Stop();
    if (!_rewardData.empty()) {
        OnShow();  // the next page
        return;
    }
    if (_closingForGood) return;
    _closingForGood = true;
    InGamePopupBase::OnClose();
    if (auto callback = std::exchange(onCloseCallback, nullptr)) callback();
}

Reward* CreateRewardView(Transform* parent) {
    // A soft plate, the icon and its amount.
    RectTransform* item = ui_build::Rect("Reward", parent, {{0.5f, 0.5f}, {}, {240, 280}});
    ui_build::Image("Plate", &item->transform(), {{0.5f, 0.5f}, {0, 20}, {230, 230}}, "Sprites/UI/Panel_9Slice",
                    Color::FromHex("#FFE9C2"));
    engine::Image* icon = ui_build::Image("Icon", &item->transform(), {{0.5f, 0.5f}, {0, 30}, {170, 170}}, "");
    RichText* amount = ui_build::Text("Amount", &item->transform(), {{0.5f, 0}, {0, 26}, {240, 80}}, "x0", 64,
                                      Color::White());
    amount->outline = true;
    amount->outlineColor = Color(0.45f, 0.22f, 0.08f, 1);
    amount->outlineWidth = 5;
    auto* reward = item->gameObject().AddComponent<Reward>();
    reward->iconImage = icon;
    reward->amountTmp = amount;
    return reward;
}

RewardPopup* CreateRewardPopup(Transform* parent) {
    using ui_build::Place;
    daily_ui::Shell shell = daily_ui::BuildShell("RewardPopup", parent, {900, 760}, "REWARD");
    Transform* c = &shell.content->transform();
    UIShiny* shiny = daily_ui::AddShiny(c, {{0.5f, 0.5f}, {0, 30}, {720, 720}}, Color(1, 0.95f, 0.7f, 1));
    shiny->transform().SetSiblingIndex(1);  // over the card, under everything else
    ui_build::Text("Caption", c, {{0.5f, 1}, {0, -150}, {800, 70}}, "You got", 54, daily_ui::TextColor());

    RectTransform* container = ui_build::Rect("Rewards", c, {{0.5f, 0.5f}, {0, 10}, {820, 300}});
    auto* row = container->gameObject().AddComponent<HorizontalLayoutGroup>();
    row->spacing = 30;
    row->childAlignment = TextAnchor::MiddleCenter;

    Button* claim = ui_build::Button("Claim", c, {{0.5f, 0}, {0, 110}, {460, 140}}, "Sprites/UI/Button_Green", "CLAIM", 60);
    shell.closeButton->gameObject().SetActive(false);  // the claim button closes this one

    auto* popup = shell.root->AddComponent<RewardPopup>();
    daily_ui::Wire(popup, shell);
    popup->closeButton = claim;
    popup->backButton = claim;
    popup->fx = shiny;
    popup->rewardFactory = CreateRewardView;
    popup->rewardContainer = &container->transform();
    return popup;
}
