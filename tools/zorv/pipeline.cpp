/*
 * Passes stripe slots between the threads of a pipeline by moving slot indexes through free_,
 * work_ and done_ and back to free_. One mutex guards all of it, and one condition variable wakes
 * every waiter, since each waits for something different. Workers may finish in any order; done_
 * is keyed by sequence number, so the draining side still takes stripes in order.
 */
#include "pipeline.h"

#include <algorithm>

namespace zorvtool {

namespace {
constexpr unsigned kMaxWorkers = 4;
constexpr uint64_t kSlotBudget = 256u << 20;  // bytes of stripes in flight, unless one stripe is larger
}  // namespace

// hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
// worker.
unsigned pipelineWorkers() { return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers); }

size_t pipelineSlots(uint64_t stripeBytes, unsigned workers) {
    // Stripes of 100 MiB give 256 / 100 = 2 slots; small stripes with 4 workers stop at 6. An
    // empty stripe must not reach the division.
    const uint64_t fit = stripeBytes == 0 ? workers + 2 : kSlotBudget / stripeBytes;
    return size_t(std::clamp<uint64_t>(fit, 2, workers + 2));
}

PipelineControl::PipelineControl(size_t slots) {
    for (size_t i = 0; i < slots; ++i) free_.push_back(i);
}

bool PipelineControl::takeFree(size_t& slot) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return stopped_ || !free_.empty(); });
    if (stopped_) return false;
    slot = free_.front();
    free_.pop_front();
    return true;
}

void PipelineControl::putWork(uint64_t seq, size_t slot) {
    std::lock_guard<std::mutex> hold(lock_);
    work_.emplace_back(seq, slot);
    changed_.notify_all();
}

void PipelineControl::endAt(uint64_t total) {
    std::lock_guard<std::mutex> hold(lock_);
    total_ = total;
    changed_.notify_all();
}

bool PipelineControl::takeWork(uint64_t& seq, size_t& slot) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return stopped_ || !work_.empty() || total_ != kOpen; });
    // Work queued before endAt is still handed out; the end shows once the queue is empty.
    if (stopped_ || work_.empty()) return false;
    seq = work_.front().first;
    slot = work_.front().second;
    work_.pop_front();
    return true;
}

void PipelineControl::putDone(uint64_t seq, size_t slot) {
    std::lock_guard<std::mutex> hold(lock_);
    done_.emplace(seq, slot);
    changed_.notify_all();
}

bool PipelineControl::takeDone(uint64_t seq, size_t& slot) {
    std::unique_lock<std::mutex> hold(lock_);
    // total_ starts at the largest uint64_t, so the last test stays false until endAt sets the
    // real total.
    changed_.wait(hold, [&] { return stopped_ || done_.count(seq) != 0 || seq >= total_; });
    if (stopped_ || seq >= total_) return false;
    slot = done_[seq];
    done_.erase(seq);
    return true;
}

void PipelineControl::putFree(size_t slot) {
    std::lock_guard<std::mutex> hold(lock_);
    free_.push_back(slot);
    changed_.notify_all();
}

void PipelineControl::fail(std::exception_ptr error) {
    std::lock_guard<std::mutex> hold(lock_);
    // Later errors are often consequences of the first, so the first one is kept.
    if (!error_) error_ = error;
    stopped_ = true;
    changed_.notify_all();
}

void PipelineControl::stop() {
    std::lock_guard<std::mutex> hold(lock_);
    stopped_ = true;
    changed_.notify_all();
}

std::exception_ptr PipelineControl::error() {
    std::lock_guard<std::mutex> hold(lock_);
    return error_;
}

}  // namespace zorvtool
