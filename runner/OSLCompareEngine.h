#pragma once

#include <atomic>
#include <string>

#include "compare/OSLCompareTool.h"
#include "runner/CompareEngine.h"

namespace runner {

// The comparison engine the step machine drives: a comparison tool whose reports reach the
// step machine in the form it takes them.
class OSLCompareEngine final : public CompareEngine, private compare::OSLCompareToolDelegate {
  public:
    // The tool must outlive this engine.
    explicit OSLCompareEngine(compare::OSLCompareTool& tool) : _tool(tool) {}
    // Stops a running comparison and waits for it: its thread reports to this engine.
    ~OSLCompareEngine() override;
    OSLCompareEngine(const OSLCompareEngine&) = delete;
    OSLCompareEngine& operator=(const OSLCompareEngine&) = delete;

    // The process's shared instance, over the tool's shared instance; made on first use and
    // never released.
    static OSLCompareEngine& defaultCompareTool();

    bool compareItem(const std::string& source, const std::string& destination,
                     CompareEngineDelegate& delegate) override;
    void cancelAction() override { _tool.cancelAction(); }
    void waitUntilFinished() override { _tool.waitUntilFinished(); }
    compare::ZRTreeItemsComparable::Node snapshot() const override { return _tool.snapshot(); }

  private:
    void compareToolStarts(compare::OSLCompareTool&) override;
    void compareToolProgressUpdate(compare::OSLCompareTool&,
                                   const platform::Dictionary& infos) override;
    void compareToolDidEnd(compare::OSLCompareTool&) override;
    void compareToolCannotRead(compare::OSLCompareTool&, const std::string& path,
                               int error) override;

    compare::OSLCompareTool& _tool;
    // Set before the tool's thread starts and read only by it.
    std::atomic<CompareEngineDelegate*> _delegate{nullptr};
};

}  // namespace runner
