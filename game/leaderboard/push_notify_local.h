#pragma once
// Once per run of the app: replaces the app's scheduled reminders with the set in
// timePush (days from today, hour, minute per reminder), calling the player back to
// defend their rank.
#include <string>
#include <vector>

#include "engine/core/core.h"

/// Whether this application has scheduled its reminders yet (once per run).
class ReminderRun final : public engine::Subsystem {
public:
    explicit ReminderRun(engine::Application& app) : Subsystem(app) {}
    bool scheduled = false;
};

class PushNotifyLocal : public engine::Behaviour {
public:
    static constexpr const char* kTitle = "Secure Your Rank!";
    static constexpr const char* kMessage =
        "Jump into the game now to defend your position and climb higher on the leaderboard.";

    std::vector<std::string> pushContent = {kTitle, kMessage, kTitle, kMessage, kTitle, kMessage};
    std::string timePush = "1,16,0,1,19,0,3,16,0";
    void CreatePush();
    void ClearPush();
    void Start() override;
};
