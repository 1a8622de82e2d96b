#pragma once
// The threads that compute code hashes (yescrypt needs megabytes and tens of milliseconds
// each): by default one per two processors, so that however many workstations sign on at
// once the server holds at most that many hashes' memory, and a queue of bounded length for
// the rest. The other processors stay free for the serving threads: a helper at idle
// priority still kept a processor for a whole scheduler tick (4 ms) at times while a woken
// serving thread waited for it, and with a helper on every processor a sign-on storm's
// keep-alives waited that long several times over.
//
// Given a helper program, each thread starts one helper process (see HashHelper.h) and
// every HashCode its jobs call is computed there, at idle priority and outside the serving
// process; a job during which the helper failed counts as not run, and the next job starts
// a new helper. Without one, the hashes are computed on the threads themselves, which run
// at a lower priority than the workstations' threads. Thread-safe.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace devserver {

class HashPool {
public:
    // threads 0: one per two processors. helperProgram empty: hash on the pool's threads; else
    // every thread's helper is started here, and std::runtime_error thrown when one cannot.
    HashPool(int threads, size_t maxQueued, const std::string& helperProgram = {});
    ~HashPool();  // drops what is queued (its callers get false) and joins the threads
    HashPool(const HashPool&) = delete;
    HashPool& operator=(const HashPool&) = delete;

    // Runs job on a pool thread and waits until it has run: true. False at once when the
    // queue is full, or when the pool is being destroyed before the job ran (job never runs
    // then, so it may refer to the caller's locals); false too when a hash of the job could
    // not be computed because the helper failed (the hash was empty to the job then).
    bool run(const std::function<void()>& job);

    int threads() const { return int(m_threads.size()); }

    // The helpers' process ids (-1 for one not running); empty without helpers.
    std::vector<int> helperPids();

    struct Worker;

private:
    struct Job {
        const std::function<void()>* work = nullptr;
        bool done = false;
        bool failed = false;
        bool dropped = false;
        std::condition_variable cv;  // done or dropped
    };
    void loop(Worker* w);

    std::mutex m_mutex;
    std::condition_variable m_wake;  // a job queued, or stopping
    std::deque<Job*> m_queue;
    size_t m_maxQueued;
    bool m_stopping = false;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::vector<std::thread> m_threads;
};

}  // namespace devserver
