#pragma once
// Points the game's HTTP client at its leaderboard server: --server (remembered as
// "serverUrl"), else the remembered one, else where it can find one of its own. What it
// returns keeps an in-process service alive for the run (null when there is none).
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/application.h"

std::shared_ptr<void> ConnectLeaderboard(engine::Application& app, const std::string& flag,
                                         const std::filesystem::path& dataDir);
