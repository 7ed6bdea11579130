#pragma once
// One row of a ranking list: the entry's place, name and score. The player's own row
// is marked (its shine shows and its plate takes the own colour). Rows pop in.
#include <functional>

#include "engine/core/core.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/leaderboard/leaderboard_data.h"

class RankingBar : public engine::Behaviour {
public:
    static constexpr float kShowTime = 0.2f;

    engine::ObjectRef<engine::GameObject> shiny;  // optional
    engine::ObjectRef<engine::RichText> playerNameTmp;
    engine::ObjectRef<engine::RichText> playerScoreTmp;
    // Ours: the row's place and plate (both optional).
    engine::ObjectRef<engine::RichText> rankTmp;
    engine::ObjectRef<engine::Image> plateImage;
    engine::Color plateColor = engine::Color::FromHex("#FFF6E8"), mineColor = engine::Color::FromHex("#FFD36B");
    bool IsMine = false;

    void SetNewData(const DataplayerResponse& data);
    void Show(std::function<void()> onCompleteShow);

    /// Whole number, halves to the even neighbour (2.5 -> "2", 3.5 -> "4").
    static std::string ScoreText(double score);

private:
    engine::Tween _showTw;
};

/// A row under parent (a rect filling its width), built active.
RankingBar* CreateRankingBar(engine::Transform* parent, const std::string& name, engine::Vec2 anchoredPosition,
                             engine::Vec2 size, float fontSize = 44);
