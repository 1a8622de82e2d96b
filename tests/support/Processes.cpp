/*
 * Finds the direct children of a process by comparing the parent pid in every numeric folder of
 * /proc, a snapshot that may be outdated on return.
 */
#include "tests/support/Processes.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace kmqtest {

std::vector<pid_t> ChildProcesses(pid_t parent) {
    std::vector<pid_t> out;
    std::error_code ec;
    // With ec given, a /proc that cannot be opened yields an empty result instead of an exception.
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // pid (comm) state ppid ...: comm may hold spaces, so read after the last ')'.
        const size_t close = stat.rfind(')');
        // A process that ended since the listing leaves stat empty and is skipped.
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == parent)
            out.push_back(pid_t(std::stol(name)));
    }
    return out;
}

}  // namespace kmqtest
