#pragma once

#include <sys/types.h>

#include "platform/UniqueFd.h"
#include "runner/ToolProcess.h"

namespace runner {

// A tool started with posix_spawn, its standard output on a pipe, its standard input and
// error those of the runner. The child is reaped when the object goes.
class SpawnedToolProcess : public ToolProcess {
  public:
    static std::unique_ptr<ToolProcess> launch(const std::string& path,
                                               const std::vector<std::string>& arguments);
    ~SpawnedToolProcess() override;

    std::vector<std::uint8_t> readAvailableData() override;

  private:
    SpawnedToolProcess(pid_t pid, platform::UniqueFd output)
        : _pid(pid), _output(std::move(output)) {}

    pid_t _pid;
    platform::UniqueFd _output;
};

}  // namespace runner
