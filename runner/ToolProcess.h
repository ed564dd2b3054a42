#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace runner {

// A started system tool whose standard output the runner reads.
class ToolProcess {
  public:
    virtual ~ToolProcess() = default;
    // Waits for output or the end of the stream; empty at the end.
    virtual std::vector<std::uint8_t> readAvailableData() = 0;
};

// Starts the tool at a path with a fixed argument list (no shell); nothing when it cannot
// start.
using ToolLauncher = std::function<std::unique_ptr<ToolProcess>(
    const std::string& path, const std::vector<std::string>& arguments)>;

}  // namespace runner
