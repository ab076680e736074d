// Stripes through three steps at once: fill (in order, on its own thread:
// reading the input), work (on several threads: coding, checksums, reads of
// shards) and drain (in order, on the calling thread: writing, reporting).
// Only slots.size() stripes are ever in flight, so memory is that many
// stripes whatever the file size. The first exception of any step stops
// every step and is rethrown here.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "temporaries.h"

namespace zorvtool {

// Threads that work at once: the processors there are, within reason.
unsigned pipelineWorkers();
// Slots for stripes of this many bytes: a few per worker, fewer when stripes are large.
size_t pipelineSlots(uint64_t stripeBytes, unsigned workers);

class PipelineControl {
public:
    static constexpr uint64_t kOpen = std::numeric_limits<uint64_t>::max();

    // Each wait returns false once the pipeline stops.
    bool takeFree(size_t& slot);
    void putWork(uint64_t seq, size_t slot);
    void endAt(uint64_t total);
    bool takeWork(uint64_t& seq, size_t& slot);
    void putDone(uint64_t seq, size_t slot);
    // The slot of stripe seq once worked on; false at the end or on a stop.
    bool takeDone(uint64_t seq, size_t& slot);
    void putFree(size_t slot);
    void fail(std::exception_ptr error);
    void stop();
    std::exception_ptr error();

    explicit PipelineControl(size_t slots);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<size_t> free_;
    std::deque<std::pair<uint64_t, size_t>> work_;
    std::map<uint64_t, size_t> done_;
    uint64_t total_ = kOpen;
    bool stopped_ = false;
    std::exception_ptr error_;
};

// n slots, each made from the same arguments (slots hold memory that is not copied).
template <typename Slot, typename... Args>
std::vector<Slot> makeSlots(size_t n, const Args&... args) {
    std::vector<Slot> slots;
    slots.reserve(n);
    for (size_t i = 0; i < n; ++i) slots.emplace_back(args...);
    return slots;
}

// fill(slot, seq) -> bool (false: the stream has ended), work(slot), drain(slot, seq).
template <typename Slot, typename Fill, typename Work, typename Drain>
void runPipeline(std::vector<Slot>& slots, unsigned workers, Fill fill, Work work, Drain drain) {
    PipelineControl control(slots.size());
    auto guarded = [&control](auto step) {
        return [&control, step]() mutable {
            blockHandledSignals();  // a signal's clean-up runs on the main thread
            try {
                step();
            } catch (...) {
                control.fail(std::current_exception());
            }
        };
    };
    std::vector<std::thread> threads;
    threads.emplace_back(guarded([&] {
        size_t slot = 0;
        for (uint64_t seq = 0; control.takeFree(slot); ++seq) {
            if (!fill(slots[slot], seq)) return control.endAt(seq);
            control.putWork(seq, slot);
        }
    }));
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back(guarded([&] {
            uint64_t seq = 0;
            size_t slot = 0;
            while (control.takeWork(seq, slot)) {
                work(slots[slot]);
                control.putDone(seq, slot);
            }
        }));
    try {
        size_t slot = 0;
        for (uint64_t seq = 0; control.takeDone(seq, slot); ++seq) {
            drain(slots[slot], seq);
            control.putFree(slot);
        }
    } catch (...) {
        control.fail(std::current_exception());
    }
    control.stop();
    for (std::thread& t : threads) t.join();
    if (std::exception_ptr e = control.error()) std::rethrow_exception(e);
}

}  // namespace zorvtool
