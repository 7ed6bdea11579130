#pragma once
// What the leaderboard views share when they switch boards: the order of the boards
// and stepping through it, the titles, the placeholder row, the fade of the cover that
// hides a list until its data is there, and the buttons' click.
#include <array>

#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/leaderboard/leaderboard_data.h"

namespace board_switch {

/// Daily, weekly, overall: the order the arrows step through.
inline constexpr std::array<RankingType, 3> kOrder = {RankingType::Daily, RankingType::Weekly, RankingType::Overall};
int IndexOf(RankingType type);
int Next(int index);
int Previous(int index);
/// "Daily Ranking", "Weekly Ranking", "Overall Ranking".
const char* Title(RankingType type);
/// A row with no player: "???" at rank.
DataplayerResponse Placeholder(int rank);
/// Fades the cover out on unscaled time.
engine::Tween FadeOutCover(engine::CanvasGroup* cover, float seconds);
/// The shared click sound (a tap on an arrow or the open button).
void Click();

}  // namespace board_switch
