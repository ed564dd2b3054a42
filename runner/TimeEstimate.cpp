/*
 * Turns a clone's elapsed time and progress fraction into an estimate of the seconds left, which
 * refresh keeps between calls; candidate makes each new figure, accepts decides whether it
 * replaces the kept one.
 */
#include "runner/TimeEstimate.h"

#include <cmath>
#include <cstdlib>

namespace runner {

std::optional<double> TimeEstimate::candidate(double elapsedSeconds, double progress) {
    if (!(progress > 0)) {
        return std::nullopt;
    }
    // With 240 s elapsed and p = 0.25: (240 + 60) × 0.75 ÷ 0.25 = 900 s.
    return (elapsedSeconds + 60) * (1 - progress) / progress;
}

bool TimeEstimate::accepts(double previous, double candidate) {
    if (previous == 0 || candidate > previous || candidate < 600) {
        return true;
    }
    long long difference = static_cast<long long>(candidate - previous);
    return std::llabs(difference) >= 601;
}

double TimeEstimate::refresh(bool isClone, double elapsedSeconds, double progress) {
    if (!isClone || elapsedSeconds <= kWarmUpSeconds) {
        _previousEta = 0;
        return 0;
    }
    if (auto c = candidate(elapsedSeconds, progress); c && accepts(_previousEta, *c)) {
        _previousEta = *c;
    }
    return _previousEta;
}

long long TimeEstimate::minutesShown(double secondsToEnd) {
    // Sign is dropped and 60 added before dividing: 90 s gives 2 minutes, 0 s gives 1.
    long long whole = std::llabs(static_cast<long long>(secondsToEnd));
    return (whole + 60) / 60;
}

}  // namespace runner
