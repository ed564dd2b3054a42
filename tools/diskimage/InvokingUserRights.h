#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

namespace diskimage {

// While it lives, files are opened with the rights of the user for whom pkexec started the
// tool, not root's: the file-system ids and groups of the thread become that user's (and the
// kernel drops root's file capabilities with them), so a user can attach only an image that
// user may read and write, and a share that squashes root still serves it. Without an
// invoking user (a root session) nothing changes. Not for threaded programs: the groups are
// the process's.
class InvokingUserRights {
  public:
    explicit InvokingUserRights(std::optional<uid_t> user);
    ~InvokingUserRights();
    InvokingUserRights(const InvokingUserRights&) = delete;
    InvokingUserRights& operator=(const InvokingUserRights&) = delete;

    // False when the user's rights could not be taken: open nothing then.
    bool taken() const { return _taken; }

  private:
    bool _switched = false;
    bool _taken = true;
    std::vector<gid_t> _groups;
};

}  // namespace diskimage
