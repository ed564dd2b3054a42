/*
 * Shared comparison engine that compares nothing: each request only writes one console line naming
 * both paths, and the delegate is never called.
 */
#include "runner/MissingCompareEngine.h"

#include <iostream>

namespace runner {

MissingCompareEngine& MissingCompareEngine::defaultCompareTool() {
    // A function-local static, built on the first call and shared by every caller after it.
    static MissingCompareEngine engine;
    return engine;
}

void MissingCompareEngine::compareItem(const std::string& source, const std::string& destination,
                                       CompareEngineDelegate&) {
    std::cerr << "Ostrel Action: no comparison engine in this build; " << source << " and "
              << destination << " are not compared" << std::endl;
}

}  // namespace runner
