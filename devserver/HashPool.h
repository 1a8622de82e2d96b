#pragma once
// The threads that compute code hashes (yescrypt needs megabytes and tens of milliseconds
// each): one per processor, so that however many workstations sign on at once the server
// holds at most that many hashes' memory, and a queue of bounded length for the rest. The
// threads run at a lower priority than the workstations' threads, so cheap calls are not
// kept waiting behind a sign-on storm. Thread-safe.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace devserver {

class HashPool {
public:
    // threads 0: one per processor.
    HashPool(int threads, size_t maxQueued);
    ~HashPool();  // drops what is queued (its callers get false) and joins the threads
    HashPool(const HashPool&) = delete;
    HashPool& operator=(const HashPool&) = delete;

    // Runs job on a pool thread and waits until it has run: true. False at once when the
    // queue is full, or when the pool is being destroyed before the job ran (job never runs
    // then, so it may refer to the caller's locals).
    bool run(const std::function<void()>& job);

    int threads() const { return int(m_threads.size()); }

private:
    struct Job {
        const std::function<void()>* work = nullptr;
        bool done = false;
        bool dropped = false;
        std::condition_variable cv;  // done or dropped
    };
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;  // a job queued, or stopping
    std::deque<Job*> m_queue;
    size_t m_maxQueued;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace devserver
