#pragma once

// Trees for clone tests: one of every kind of item a clone meets, and the small steps that
// make them.

#include <sys/acl.h>
#include <sys/types.h>

#include <ctime>
#include <string>

namespace testsupport {

void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644);
// Both dates of the item itself (a link is not followed).
void setTime(const std::string& path, time_t seconds, long nanoseconds);
// False when the text is no ACL or the file system refuses it.
bool setAcl(const std::string& path, const char* text, acl_type_t type = ACL_TYPE_ACCESS);
// A socket left behind in the file system, as a program that quit leaves one.
void makeSocket(const std::string& path);
// Files (empty, set-user-id, owned by others, sparse, non-UTF-8 names), links of every kind,
// a hard-link group, a pipe and a socket, attributes, ACLs (default ACLs on a folder), locked,
// append-only and no-dump files, a sticky folder, a 40-level-deep folder and a package, with
// nanosecond dates set last.
void makeEveryKindOfItem(const std::string& root);

}  // namespace testsupport
