/*
 * Adapts the shared comparison tool to the step machine's engine interface. compareItem records
 * the caller's delegate and starts the tool with this engine as the tool's delegate. The tool's
 * thread then reports start, progress, end and unreadable paths here, and each report goes on to
 * the recorded delegate with this engine as sender. Progress dictionaries are reduced to a maximum
 * and a current count.
 */
#include "runner/OSLCompareEngine.h"

namespace runner {

namespace {

// Reads a count as a double: a missing key, or a value that is neither integer nor real, gives 0,
// so a partial dictionary yields zeros instead of failing.
double countAt(const platform::Dictionary& infos, const char* key) {
    const platform::Value* value = infos.find(key);
    if (value == nullptr) {
        return 0;
    }
    if (const std::int64_t* integer = value->asInteger()) {
        return static_cast<double>(*integer);
    }
    if (const double* real = value->asReal()) {
        return *real;
    }
    return 0;
}

}  // namespace

OSLCompareEngine::~OSLCompareEngine() {
    // Cancel comes before wait, so a running comparison ends soon and its thread has stopped
    // calling into this engine before the object is gone.
    _tool.cancelAction();
    _tool.waitUntilFinished();
}

OSLCompareEngine& OSLCompareEngine::defaultCompareTool() {
    static OSLCompareEngine* shared =
        new OSLCompareEngine(compare::OSLCompareTool::defaultCompareTool());
    return *shared;
}

bool OSLCompareEngine::compareItem(const std::string& source, const std::string& destination,
                                   CompareEngineDelegate& delegate) {
    // While a comparison runs, the request is refused and the delegate recorded for that run stays
    // in place.
    if (_tool.isRunning()) {
        return false;
    }
    _delegate = &delegate;
    return _tool.compareItem(source, destination, this);
}

void OSLCompareEngine::compareToolStarts(compare::OSLCompareTool&) {
    if (CompareEngineDelegate* delegate = _delegate.load()) {
        delegate->compareToolStarts(*this);
    }
}

void OSLCompareEngine::compareToolProgressUpdate(compare::OSLCompareTool&,
                                                 const platform::Dictionary& infos) {
    if (CompareEngineDelegate* delegate = _delegate.load()) {
        delegate->compareToolProgressUpdate(
            *this, ComparisonProgress{countAt(infos, compare::OSLCompareTool::kSrcProgressMaxKey),
                                      countAt(infos, compare::OSLCompareTool::kSrcCurProgressKey)});
    }
}

void OSLCompareEngine::compareToolDidEnd(compare::OSLCompareTool&) {
    if (CompareEngineDelegate* delegate = _delegate.load()) {
        delegate->compareToolDidEnd(*this);
    }
}

void OSLCompareEngine::compareToolCannotRead(compare::OSLCompareTool&, const std::string& path,
                                             int error) {
    if (CompareEngineDelegate* delegate = _delegate.load()) {
        delegate->compareToolCannotRead(*this, path, error);
    }
}

}  // namespace runner
