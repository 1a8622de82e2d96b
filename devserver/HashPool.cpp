#include "devserver/HashPool.h"

#include <sys/resource.h>
#include <unistd.h>

namespace devserver {

HashPool::HashPool(int threads, size_t maxQueued) : m_maxQueued(maxQueued) {
    if (threads <= 0) threads = int(std::thread::hardware_concurrency());
    if (threads <= 0) threads = 1;
    for (int i = 0; i < threads; ++i) m_threads.emplace_back(&HashPool::loop, this);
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
    if (m_stopping || m_queue.size() >= m_maxQueued) return false;
    m_queue.push_back(&j);
    m_wake.notify_one();
    j.cv.wait(lock, [&] { return j.done || j.dropped; });
    return j.done;
}

void HashPool::loop() {
    // Linux gives each thread its own nice value: behind the workstations' threads.
    ::setpriority(PRIO_PROCESS, ::gettid(), 5);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty()) return;  // stopping
        Job* j = m_queue.front();
        m_queue.pop_front();
        lock.unlock();
        (*j->work)();
        lock.lock();
        j->done = true;
        j->cv.notify_one();
    }
}

}  // namespace devserver
