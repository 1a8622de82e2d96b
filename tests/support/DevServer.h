#pragma once
// Test fixture pieces without Qt: temporary paths and a real morva-devserver process.

#include <sys/types.h>

#include <string>
#include <vector>

namespace kmqtest {

// The test's temporary folder ($KMQ_TEST_TMP, else /tmp/kmqtest), created when missing.
std::string TempDir();
// A path in TempDir() that no other call of this process returns: stem-<pid>-<n>.ext
std::string UniqueTempPath(const std::string& stem, const std::string& ext = "");

// Starts $KMQ_DEVSERVER --port 0 --db <fresh file> [extra args] and waits until it prints
// "listening on 127.0.0.1:<port>". Standard error goes to a file readable with
// stderrText(). The destructor sends SIGTERM and waits for the process.
class DevServer {
public:
    explicit DevServer(std::vector<std::string> extraArgs = {}, std::string dbPath = {});
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    int port() const { return m_port; }
    const std::string& dbPath() const { return m_db; }
    pid_t pid() const { return m_pid; }
    std::string stderrText() const;
    // SIGTERM and wait; returns the exit status as waitpid reports it (or -1).
    int stop();

private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_db;
    std::string m_errPath;
};

}  // namespace kmqtest
