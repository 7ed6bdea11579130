#pragma once
// Boards and their periods. A daily board restarts every local day, a weekly board
// every Monday, an all-time board never; "local" is the service's reset zone, a fixed
// offset from UTC. One period of one board is a "board key": "<board>:<version>", where
// the version is the period's first day ("2026-12-24") or "all".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ftserver {

enum class Period { Daily, Weekly, AllTime };

struct BoardConfig {
    std::string id;
    Period period = Period::AllTime;
    // Plausibility: a post above maxScore, or one raising the player's best on the board
    // by more than maxRise (0: no limit), is refused as implausible.
    int64_t maxScore = 4194303;
    int64_t maxRise = 0;
};

/// Applies "BOARD:MAX_SCORE[:MAX_RISE],..." to the named boards; the reason when the
/// text is malformed or names a board that does not exist (nothing is changed then).
std::optional<std::string> ApplyBoardLimits(std::string_view text, std::vector<BoardConfig>& boards);

/// Day number (days since 1970-01-01) of the local day of a UTC instant.
int32_t LocalDayNumber(int64_t utcMs, int32_t utcOffsetMinutes);
/// First day of the period holding `day` (the day itself, its Monday, or 0).
int32_t PeriodStart(Period period, int32_t day);
/// "YYYY-MM-DD" of a day number; "all" stands for the all-time period.
std::string VersionText(Period period, int32_t periodStart);
/// The inverse of VersionText; nullopt for text that is not a version of that period
/// kind (a weekly version must be a Monday).
std::optional<int32_t> ParseVersion(Period period, std::string_view text);
std::string BoardKey(std::string_view boardId, std::string_view version);
/// Splits a board key; false if it has no ':'.
bool SplitBoardKey(std::string_view key, std::string& boardId, std::string& version);

}  // namespace ftserver
