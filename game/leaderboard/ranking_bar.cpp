/*
 * Builds one row of a ranking list, fills it from a player record and pops it in. CreateRankingBar
 * makes the widgets and stores references to them in the bar; SetNewData writes through those that
 * are set, and Show animates the whole row. A row can be filled and shown again at will, since
 * both methods overwrite what the last call left.
 */
#include "game/leaderboard/ranking_bar.h"

#include <cfenv>
#include <cmath>

#include "game/core/text_extension.h"
#include "game/core/ui_build.h"

using namespace engine;

std::string RankingBar::ScoreText(double score) {
    // nearbyint follows the current rounding mode: to nearest, ties to even.
    const int old = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(score);
    std::fesetround(old);
    return std::to_string(static_cast<long long>(r));
}

void RankingBar::SetNewData(const DataplayerResponse& data) {
    // Applied both ways, so a reused row loses its shine and own colour when it gets another
    // player's record.
    const bool mine = data.IsMine();
    if (GameObject* s = shiny.Get()) s->SetActive(mine);
    IsMine = mine;
    if (RichText* name = playerNameTmp.Get()) {
        name->SetText(data.playerName);
        TextExtension::Ellipsis(name);
    }
    if (RichText* score = playerScoreTmp.Get()) score->SetText(ScoreText(data.score));
    // Ranks count from 0: 0 shows as "1", and a negative rank as "-".
    if (RichText* rank = rankTmp.Get()) rank->SetText(data.rank >= 0 ? std::to_string(data.rank + 1) : "-");
    if (Image* plate = plateImage.Get()) plate->color = mine ? mineColor : plateColor;
}

void RankingBar::Show(std::function<void()> onCompleteShow) {
    gameObject().SetActive(true);
    transform().SetLocalScale(0.f);
    // Ends a pop still under way, so that two tweens never drive the same scale.
    _showTw.Kill();
    _showTw = Tweens::Scale(&transform(), 1.f, kShowTime).SetUpdate(true);
    if (onCompleteShow) _showTw.OnComplete(std::move(onCompleteShow));
}

RankingBar* CreateRankingBar(Transform* parent, const std::string& name, Vec2 anchoredPosition, Vec2 size, float fontSize) {
    const Color ink = Color::FromHex("#5A3B22");
    Image* plate = ui_build::Image(name, parent, {{0.5f, 1}, anchoredPosition, size}, "Sprites/UI/Panel_9Slice",
                                   Color::FromHex("#FFF6E8"));
    Transform* t = &plate->transform();
    // The own row's shine: a light rim around the plate.
    Image* glow = ui_build::Image("Shiny", t, {{0.5f, 0.5f}, {}, {size.x + 16, size.y + 16}}, "Sprites/UI/Panel_9Slice",
                                  Color(1, 0.85f, 0.3f, 0.55f));
    // First among the children, so the texts are drawn over the glow.
    glow->transform().SetAsFirstSibling();
    glow->gameObject().SetActive(false);
    // Columns in shares of the width: place, name, score.
    const float w = size.x;
    // With positions as column middles and a width of 1000, the place spans 10 to 130, the name
    // 150 to 700 and the score 740 to 980. Change the shares together or the columns overlap.
    RichText* rank = ui_build::Text("Rank", t, {{0, 0.5f}, {0.07f * w, 0}, {0.12f * w, size.y}}, "-", fontSize, ink);
    RichText* player = ui_build::Text("Name", t, {{0, 0.5f}, {0.425f * w, 0}, {0.55f * w, size.y}}, "???", fontSize, ink,
                                      TextAnchor::MiddleLeft);
    RichText* score = ui_build::Text("Score", t, {{1, 0.5f}, {-0.14f * w, 0}, {0.24f * w, size.y}}, "0", fontSize, ink,
                                     TextAnchor::MiddleRight);
    // The bar sits on the plate's own object, so Show scales the plate together with its glow and
    // texts.
    auto* bar = plate->gameObject().AddComponent<RankingBar>();
    bar->shiny = &glow->gameObject();
    bar->playerNameTmp = player;
    bar->playerScoreTmp = score;
    bar->rankTmp = rank;
    bar->plateImage = plate;
    return bar;
}
