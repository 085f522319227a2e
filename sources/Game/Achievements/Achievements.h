#pragma once
// STAND-IN: the achievements' statistics as the progress file meets them: the counters by
// index (84 of them), their re-evaluation after a load, the jump count and the resets. The
// achievements and statistics themselves replace this file.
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
};
