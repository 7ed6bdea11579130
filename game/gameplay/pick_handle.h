#pragma once
// The pick booster: an overlay over stopped time with a row of fruits, lowest level
// first; a tap swaps the held fruit for one of that level.
#include <cstdint>
#include <vector>

#include "engine/core/core.h"
#include "engine/tween/tween.h"

namespace engine {
class Image;
class CanvasGroup;
class Button;
}  // namespace engine

class PickHandle : public engine::Behaviour {
public:
    // Set in the scene; entry i of each list is level i + 1.
    engine::Image* backgroundImage = nullptr;
    engine::CanvasGroup* contentCanvasGroup = nullptr;
    std::vector<engine::CanvasGroup*> fruitCanvasGroups;
    std::vector<engine::Image*> fruitImage;
    std::vector<engine::Image*> emotionImage;
    std::vector<engine::Button*> fruitButtons;

    void Awake() override;
    void StartHandle();
    void PickFruit(int32_t level);
    /// The fruit of level picked, as a game input; true when taken.
    bool ApplyPick(int32_t level);
    void EndHandle();

    bool IsLimitAction() const { return _isLimitAction; }
    int32_t SelectedIndex() const { return _selectedIndex; }

private:
    bool _isLimitAction = false;
    engine::Sequence _showSeq;
    engine::Sequence _hideSeq;
    float _defaultBgAlpha = 0.7f;
    int32_t _selectedIndex = -1;
};
