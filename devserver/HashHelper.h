#pragma once
// A helper process that computes code hashes for the server (the program morva-hasher),
// spoken to over a socket pair on its standard input. Hashing there keeps the work of
// mapping, touching and unmapping each hash's megabytes out of the serving process, whose
// threads would otherwise be stalled by the page-table work on every processor they run
// on; the helper runs at idle priority (SCHED_IDLE), behind every serving thread.
//
// The wire, all lengths 4 bytes big-endian:
//   request  LEN CODE LEN SETTING      CODE at most kMaxHelperCode, SETTING at most
//                                      kMaxHelperSetting bytes
//   reply    LEN HASH                  LEN 0: crypt computed no hash for this setting
// The code crosses only the socket: never the command line, the environment or a log, and
// both sides wipe it after use.
//
// Not thread-safe: one HashHelper per thread that hashes.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devserver {

constexpr size_t kMaxHelperCode = 64 * 1024;
constexpr size_t kMaxHelperSetting = 4096;

// The helper program for a server at serverPath: morva-hasher beside it, else in
// ../libexec/morva-devserver/ from its folder. Empty when neither is an executable file.
std::string FindHasherProgram(const std::string& serverPath);

class HashHelper {
public:
    // program: the helper's path. Starts nothing until start() or hash().
    explicit HashHelper(std::string program,
                        std::chrono::milliseconds answerLimit = std::chrono::seconds(60));
    ~HashHelper();  // stops the helper
    HashHelper(const HashHelper&) = delete;
    HashHelper& operator=(const HashHelper&) = delete;

    // Starts the helper unless it runs: false (why says so) when it cannot be started.
    bool start(std::string* why);

    // crypt(code, setting) as the helper computed it; an empty text when crypt computed
    // none (a setting it does not accept, or a code longer than kMaxHelperCode). nullopt
    // when the helper could not be started, died, answered out of turn or took longer than
    // the answer limit: it is stopped then (why says how it ended) and the next call starts
    // a new one.
    std::optional<std::string> hash(std::string_view code, std::string_view setting,
                                    std::string* why);

    // The running helper's process id; -1 when none runs.
    pid_t pid() const { return m_pid; }

private:
    // Kills and reaps the helper; a text for how it ended.
    std::string stop();

    std::string m_program;
    std::chrono::milliseconds m_answerLimit;
    pid_t m_pid = -1;
    int m_fd = -1;
};

}  // namespace devserver
