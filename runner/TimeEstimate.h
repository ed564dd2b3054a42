#pragma once

#include <optional>

namespace runner {

// The clock time a clone is expected to end, kept from refresh to refresh so that a long
// estimate does not flicker downwards.
class TimeEstimate {
  public:
    // No estimate before this many seconds of copying.
    static constexpr double kWarmUpSeconds = 60;

    // (elapsed + 60) × (1 − p) ÷ p; nothing while p is not above 0, where no estimate can be
    // made.
    static std::optional<double> candidate(double elapsedSeconds, double progress);
    // Whether a candidate replaces the estimate shown: always at first, when it is longer or
    // under 10 minutes; otherwise only when it differs by at least 601 whole seconds.
    static bool accepts(double previous, double candidate);

    // One refresh: updates and returns the estimate in seconds (0 means none to show). Only
    // clones past the warm-up get one; anything else clears it.
    double refresh(bool isClone, double elapsedSeconds, double progress);
    double previous() const { return _previousEta; }
    // Minutes as shown: (|whole seconds to the end| + 60) ÷ 60, whole minutes.
    static long long minutesShown(double secondsToEnd);

  private:
    double _previousEta = 0;
};

}  // namespace runner
