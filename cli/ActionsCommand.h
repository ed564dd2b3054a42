#pragma once

#include "cli/CommandOutcome.h"
#include "setup/core/ActionStore.h"

namespace cli {

// `ostrel actions [--json]`: the user's action files, saved by the user and saved by the
// wizard when it ran an action, newest first, each with where its file lies and whether the
// wizard's menu of previous clone actions offers it. Nothing is made or removed.
class ActionsCommand {
  public:
    // Status 0, also when there is no action at all; unreadable files are left out.
    static CommandOutcome run(const setup::ActionStore& store, bool json);
};

}  // namespace cli
