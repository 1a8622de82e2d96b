/*
 * Lets callers hand a job to a fixed set of threads and wait for its end. run() queues a pointer
 * to a Job on its own stack; loop() takes it, runs it unlocked and reports back through the Job's
 * flags. With a helper program, each thread's Worker is installed as its hash route, so hashes
 * called inside a job reach crypt() there. One mutex guards the queue, the stop flag and the Jobs'
 * flags.
 */
#include "devserver/HashPool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <stdexcept>

#include "devserver/HashHelper.h"
#include "devserver/Log.h"
#include "devserver/Secrets.h"

namespace devserver {

// One pool thread's helper, as the route of that thread's hashes.
struct HashPool::Worker final : HashRoute {
    explicit Worker(const std::string& program) : helper(program) {}
    std::optional<std::string> crypt(std::string_view code, const std::string& setting) override {
        std::string why;
        std::optional<std::string> out;
        if (helper.start(&why)) {
            pid = helper.pid();
            out = helper.hash(code, setting, &why);
        }
        if (!out) {
            failed = true;
            // After a failed hash the helper's own id is already -1; the copy in pid still names
            // the one that failed.
            LogLine("hashing helper " + std::to_string(pid) + " failed: " + why +
                    "; a new one starts with the next hash");
            pid = helper.pid();
        }
        return out;
    }
    HashHelper helper;
    bool failed = false;       // during the current job
    std::atomic<int> pid{-1};  // the helper's, for other threads
};

HashPool::HashPool(int threads, size_t maxQueued, const std::string& helperProgram)
    : m_maxQueued(maxQueued) {
    // 8 processors give 4 threads; 1 processor, or an unknown count reported as 0, gives 1.
    if (threads <= 0) threads = int(std::thread::hardware_concurrency()) / 2;
    if (threads <= 0) threads = 1;
    if (!helperProgram.empty()) {
        // All helpers start before any thread exists, so a throw here leaves no running thread
        // behind and the Workers already made stop their helpers.
        for (int i = 0; i < threads; ++i) {
            auto w = std::make_unique<Worker>(helperProgram);
            std::string why;
            if (!w->helper.start(&why)) throw std::runtime_error("hashing helper: " + why);
            w->pid = w->helper.pid();
            m_workers.push_back(std::move(w));
        }
    }
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back(&HashPool::loop, this,
                               m_workers.empty() ? nullptr : m_workers[size_t(i)].get());
}

HashPool::~HashPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (Job* j : m_queue) {
            j->dropped = true;
            j->cv.notify_one();
        }
        m_queue.clear();
    }
    m_wake.notify_all();
    for (auto& t : m_threads) t.join();
}

bool HashPool::run(const std::function<void()>& job) {
    Job j;
    j.work = &job;
    std::unique_lock lock(m_mutex);
    // Only waiting jobs count: with 2 threads and a limit of 3, up to 5 callers can be inside
    // run().
    if (m_stopping || m_queue.size() >= m_maxQueued) return false;
    m_queue.push_back(&j);
    m_wake.notify_one();
    j.cv.wait(lock, [&] { return j.done || j.dropped; });
    return j.done && !j.failed;
}

std::vector<int> HashPool::helperPids() {
    std::vector<int> pids;
    // Needs no lock: m_workers stays unchanged after construction and each pid is atomic.
    for (auto& w : m_workers) pids.push_back(w->pid);
    return pids;
}

void HashPool::loop(Worker* w) {
    // Hashing here: behind the workstations' threads (Linux gives each thread its own nice
    // value). With a helper this thread only waits for it, and hands its answer on promptly.
    if (!w) ::setpriority(PRIO_PROCESS, ::gettid(), 5);
    SetThreadHashRoute(w);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
        // Jobs still queued at shutdown were already dropped by the destructor; one popped earlier
        // runs to its end before the join.
        if (m_queue.empty()) return;  // stopping
        Job* j = m_queue.front();
        m_queue.pop_front();
        lock.unlock();
        bool failed = false;
        if (w) {
            w->failed = false;
            (*j->work)();
            failed = w->failed;
        } else {
            (*j->work)();
        }
        // Flags and notify stay under the mutex: the Job lives on the caller's stack and vanishes
        // once run() can retake the lock and return.
        lock.lock();
        j->done = true;
        j->failed = failed;
        j->cv.notify_one();
    }
}

}  // namespace devserver
