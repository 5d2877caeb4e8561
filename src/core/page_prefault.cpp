/*
 * Faults in memory ahead of its writer on two background threads, one for each lane, started by
 * the first queued range. add rounds a range to whole pages and queues it; the worker takes jobs
 * in order and hands them to platform::prefaultForWrite slice by slice, looking at the stop flag
 * between slices. claim removes the owner's jobs from both lanes and waits for a running one to
 * let go. One mutex per worker guards its queue, running_, stop_ and started_; only supported_ is
 * read without it.
 */
#include "page_prefault.h"

#include "platform.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>

namespace cartwell::prefault {

namespace {

constexpr std::uintptr_t kPageBytes = 4096;
// A claim waits for at most one slice: 256 pages, well under a millisecond.
constexpr std::size_t kSliceBytes = 1024 * 1024;

struct Job {
    const void* owner;
    char* begin;
    char* end;
};

class Worker {
public:
    bool add(const void* owner, void* begin, std::size_t bytes) {
        // Whole pages inside the range only: the pages at its edges may belong to a mapping
        // that ends there.
        const auto from =
            (reinterpret_cast<std::uintptr_t>(begin) + kPageBytes - 1) & ~(kPageBytes - 1);
        // The start is rounded up and the end down. For begin 5000 and 10000 bytes, from is 8192
        // and to is 12288: one page.
        const auto to = (reinterpret_cast<std::uintptr_t>(begin) + bytes) & ~(kPageBytes - 1);
        if (!supported_.load(std::memory_order_relaxed)) {
            return false;
        }
        // A range without a whole page counts as done, so the caller does not take it for an
        // unsupported system.
        if (to <= from) {
            return true;
        }
        const std::lock_guard lock(mutex_);
        if (!started_) {
            std::thread([this] { run(); }).detach(); // kept for the life of the process
            started_ = true;
        }
        jobs_.push_back({owner, reinterpret_cast<char*>(from), reinterpret_cast<char*>(to)});
        wake_.notify_one();
        return true;
    }

    void claim(const void* owner) {
        std::unique_lock lock(mutex_);
        std::erase_if(jobs_, [owner](const Job& job) { return job.owner == owner; });
        if (running_ == owner) {
            // The worker sees the flag after its current slice; only then may the owner's memory
            // move.
            stop_ = true;
            done_.wait(lock, [&] { return running_ != owner; });
        }
    }

    bool pending(const void* owner) {
        const std::lock_guard lock(mutex_);
        return running_ == owner ||
               std::any_of(jobs_.begin(), jobs_.end(),
                           [owner](const Job& job) { return job.owner == owner; });
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !jobs_.empty(); });
            Job job = jobs_.front();
            jobs_.pop_front();
            // Set under the same lock that took the job off the queue, so claim and pending find
            // the owner in one place or the other.
            running_ = job.owner;
            stop_ = false;
            while (job.begin < job.end && !stop_) {
                const std::size_t slice =
                    std::min(kSliceBytes, static_cast<std::size_t>(job.end - job.begin));
                lock.unlock();
                const bool faulted = platform::prefaultForWrite(job.begin, slice);
                lock.lock();
                if (!faulted) {
                    // A refusal is taken as final for this lane: its queue is emptied and later
                    // calls to add return false.
                    supported_.store(false, std::memory_order_relaxed);
                    jobs_.clear();
                    break;
                }
                job.begin += slice;
            }
            running_ = nullptr;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Job> jobs_;
    const void* running_ = nullptr;
    bool stop_ = false;
    bool started_ = false;
    std::atomic<bool> supported_{true};
};

Worker& worker(Lane lane) {
    // Never destroyed: their threads may still be waiting for work when the program ends.
    static Worker* const kept[] = {new Worker, new Worker};
    return *kept[static_cast<std::size_t>(lane)];
}

constexpr Lane kLanes[] = {Lane::First, Lane::Second};

} // namespace

bool add(const void* owner, void* begin, std::size_t bytes, Lane lane) {
    return worker(lane).add(owner, begin, bytes);
}

void claim(const void* owner) noexcept {
    for (const Lane lane : kLanes) {
        worker(lane).claim(owner);
    }
}

bool pending(const void* owner) noexcept {
    return std::any_of(std::begin(kLanes), std::end(kLanes),
                       [owner](Lane lane) { return worker(lane).pending(owner); });
}

} // namespace cartwell::prefault
