/*
 * Small helpers without state of their own: they map a board type to its index in kOrder, step
 * through the indices in a ring, and supply titles, filler rows, the cover fade and the click.
 */
#include "game/leaderboard/detail/board_switch.h"

#include "game/ui/shared_audio_manager.h"

namespace board_switch {

int IndexOf(RankingType type) {
    for (size_t i = 0; i < kOrder.size(); ++i)
        if (kOrder[i] == type) return static_cast<int>(i);
    // A type that is not in kOrder falls back to the first board, daily.
    return 0;
}

// Both steps wrap, 2 to 0 and 0 to 2; the literals must change together with the size of kOrder.
int Next(int index) { return (index + 1) % 3; }
int Previous(int index) { return index <= 0 ? 2 : index - 1; }

const char* Title(RankingType type) {
    switch (type) {
        case RankingType::Daily: return "Daily Ranking";
        case RankingType::Weekly: return "Weekly Ranking";
        default: return "Overall Ranking";
    }
}

DataplayerResponse Placeholder(int rank) {
    DataplayerResponse d;
    d.playerName = "???";
    d.rank = rank;
    return d;
}

engine::Tween FadeOutCover(engine::CanvasGroup* cover, float seconds) {
    return engine::Tweens::To<float>(
               cover, [cover] { return cover->alpha; }, [cover](float a) { cover->alpha = a; }, 0.f, seconds)
        .SetUpdate(true);
}

void Click() {
    if (SharedAudioManager* audio = SharedAudioManager::Instance()) audio->PlayClick();
}

}  // namespace board_switch
