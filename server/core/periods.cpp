/*
 * Turns UTC instants into local day numbers, day numbers into the first day of their period, and
 * that day into the version text that ends a board key. Going forward the order is LocalDayNumber,
 * PeriodStart, VersionText, BoardKey; SplitBoardKey and ParseVersion lead back. Day numbers count
 * from 1970-01-01 and may be negative. ApplyBoardLimits stands apart and reads score limits from
 * text into the board list.
 */
#include "server/core/periods.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>

namespace ftserver {

namespace {
// C++ division truncates toward zero, so one is taken off when a remainder is left and the signs
// differ: -1 ms over a day's length gives -1, not 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

int32_t LocalDayNumber(int64_t utcMs, int32_t utcOffsetMinutes) {
    // The offset is widened before multiplying. 23:00 UTC on day 0 (82800000) at +120 minutes
    // becomes 90000000, which is day 1.
    return static_cast<int32_t>(FloorDiv(utcMs + int64_t{utcOffsetMinutes} * 60000, 86400000));
}

int32_t PeriodStart(Period period, int32_t day) {
    switch (period) {
        case Period::Daily: return day;
        case Period::Weekly: {
            // 1970-01-01 was a Thursday: day 0 has weekday 3 counting from Monday.
            int32_t weekday = static_cast<int32_t>(((int64_t{day} + 3) % 7 + 7) % 7);
            // Day 4 has weekday 0 and is its own start; day 0 has weekday 3 and starts at -3.
            return day - weekday;
        }
        case Period::AllTime: return 0;
    }
    return 0;
}

std::string VersionText(Period period, int32_t periodStart) {
    if (period == Period::AllTime) return "all";
    using namespace std::chrono;
    year_month_day ymd{sys_days{days{periodStart}}};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return buf;
}

std::optional<int32_t> ParseVersion(Period period, std::string_view text) {
    if (period == Period::AllTime) {
        if (text == "all") return 0;
        return std::nullopt;
    }
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    int parts[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < lengths[p]; ++i) {
            char c = text[starts[p] + i];
            if (c < '0' || c > '9') return std::nullopt;
            parts[p] = parts[p] * 10 + (c - '0');
        }
    using namespace std::chrono;
    year_month_day ymd{year{parts[0]}, month{static_cast<unsigned>(parts[1])}, day{static_cast<unsigned>(parts[2])}};
    // Digits alone are not enough: 2026-02-30 gets this far and is refused here.
    if (!ymd.ok()) return std::nullopt;
    int32_t dayNumber = static_cast<int32_t>(sys_days{ymd}.time_since_epoch().count());
    // Only a day that is its own period start passes, so a weekly version has one spelling.
    if (PeriodStart(period, dayNumber) != dayNumber) return std::nullopt;
    return dayNumber;
}

std::string BoardKey(std::string_view boardId, std::string_view version) {
    std::string key;
    key.reserve(boardId.size() + 1 + version.size());
    key.append(boardId).append(":").append(version);
    return key;
}

bool SplitBoardKey(std::string_view key, std::string& boardId, std::string& version) {
    // The last colon splits, since a version holds none: "a:b:all" gives "a:b" and "all".
    size_t colon = key.rfind(':');
    if (colon == std::string_view::npos) return false;
    boardId.assign(key.substr(0, colon));
    version.assign(key.substr(colon + 1));
    return true;
}

std::optional<std::string> ApplyBoardLimits(std::string_view text, std::vector<BoardConfig>& boards) {
    // Work goes on in a copy, so an error in a later item leaves the caller's boards untouched.
    std::vector<BoardConfig> out = boards;
    auto number = [](std::string_view t, int64_t& v) {
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        return !t.empty() && ec == std::errc() && p == t.data() + t.size() && v >= 0;
    };
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        size_t c1 = item.find(':');
        if (c1 == std::string_view::npos) return "\"" + std::string(item) + "\" is not BOARD:MAX_SCORE[:MAX_RISE]";
        std::string_view id = item.substr(0, c1), rest = item.substr(c1 + 1);
        size_t c2 = rest.find(':');
        // An item without MAX_RISE sets the board's rise back to 0, no limit.
        int64_t maxScore = 0, maxRise = 0;
        // 4194303 is 2^22 - 1, the highest score that MakeRankKey can pack into an int64.
        if (!number(rest.substr(0, c2), maxScore) || maxScore > 4194303 ||
            (c2 != std::string_view::npos && !number(rest.substr(c2 + 1), maxRise)))
            return "\"" + std::string(item) + "\": limits are whole numbers, the score at most 4194303";
        auto board = std::find_if(out.begin(), out.end(), [&](const BoardConfig& b) { return b.id == id; });
        if (board == out.end()) return "no board \"" + std::string(id) + "\"";
        board->maxScore = maxScore;
        board->maxRise = maxRise;
    }
    boards = std::move(out);
    return std::nullopt;
}

}  // namespace ftserver
