#pragma once
// The processes of this machine whose parent is a given process (the devserver's hashing
// helpers, for tests and the load tool), read from /proc.

#include <sys/types.h>

#include <vector>

namespace kmqtest {

std::vector<pid_t> ChildProcesses(pid_t parent);

}  // namespace kmqtest
