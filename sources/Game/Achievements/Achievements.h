#pragma once
// STAND-IN: the achievements' statistics as the progress and preferences files meet them: the
// counters by index (84 of them), their re-evaluation after a load, the jump count and the
// resets; the unlocked flags of the achievements, marking one unlocked, and the list of unlock
// notifications waiting to be shown. The achievements and statistics themselves replace this
// file.
#include <cstdint>
#include <vector>

class Achievements {
public:
    static constexpr int32_t kStatistics = 84;
    static Achievements* GetInstance();

    int32_t GetStatisticCount() const { return int32_t(counters.size()); }
    int32_t GetCounter(int32_t index) const;
    void SetCounter(int32_t index, int32_t value);
    // Evaluates again the achievements that depend on the statistic.
    void EvaluateStatistic(int32_t index);
    void CountJumpDone();
    void ResetStatistics();
    void ResetMissionCount();

    std::vector<int32_t> counters = std::vector<int32_t>(kStatistics, 0);

    int32_t GetAchievementCount() const { return int32_t(unlocked.size()); }
    // Marks the achievement unlocked (an index outside the table is passed over) and queues its
    // notification; with save the unlock is saved as well.
    void MarkUnlocked(int32_t index, bool save);
    void ClearPendingNotifications();

    std::vector<bool> unlocked;
    std::vector<int32_t> pendingNotifications;
};
