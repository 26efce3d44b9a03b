#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "xlsx/inflate/inflate.h"

namespace xlsx::inflate {

namespace {

// A part smaller than this is inflated on the calling thread: starting a thread would
// cost more than it saves.
constexpr uint64_t kAheadMin = uint64_t{1} << 20;
// Pieces the inflating thread may be ahead of the reader; each at most 64 KiB.
constexpr size_t kSlots = 8;

struct Pipe {
    std::mutex m;
    std::condition_variable cv;
    std::array<std::string, kSlots> slots;
    size_t produced = 0, consumed = 0;  // pieces, counted from the start
    bool done = false;                  // the inflater returned: its result is in `result`
    bool stop = false;                  // the reader has seen enough
    tu::Result<Done> result = Done{};
    std::exception_ptr thrown;
};

}  // namespace

tu::Result<Done> ahead(std::string_view in, uint64_t size, const Sink& sink) {
    if (size < kAheadMin) return entry(in, size, sink);
    Pipe p;
    auto inflater = [&p, in, size] {
        tu::Result<Done> r = Done{};
        std::exception_ptr thrown;
        try {
            r = entry(in, size, [&p](std::string_view piece) {
                std::unique_lock lock(p.m);
                p.cv.wait(lock, [&p] { return p.stop || p.produced - p.consumed < kSlots; });
                if (p.stop) return false;
                std::string& slot = p.slots[p.produced % kSlots];
                lock.unlock();  // the reader does not look at this slot until it is counted
                slot.assign(piece);
                lock.lock();
                ++p.produced;
                p.cv.notify_all();
                return true;
            });
        } catch (...) {
            thrown = std::current_exception();
        }
        std::lock_guard lock(p.m);
        p.result = std::move(r);
        p.thrown = thrown;
        p.done = true;
        p.cv.notify_all();
    };
    std::thread t;
    try {
        t = std::thread(inflater);
    } catch (const std::system_error&) {
        return entry(in, size, sink);  // no thread to be had: inflate here
    }
    // However this function is left (the sink may throw), the inflater is stopped and
    // waited for first.
    struct Join {
        Pipe& p;
        std::thread& t;
        ~Join() {
            {
                std::lock_guard lock(p.m);
                p.stop = true;
                p.cv.notify_all();
            }
            t.join();
        }
    };

    // Hands the pieces on in order, each from its slot while the inflater fills the
    // others; the slot is given back once the sink has returned.
    bool stopped = false;
    {
        Join join{p, t};
        std::unique_lock lock(p.m);
        while (true) {
            p.cv.wait(lock, [&p] { return p.done || p.produced > p.consumed; });
            if (p.produced == p.consumed) break;  // done, and every piece handed on
            std::string_view piece = p.slots[p.consumed % kSlots];
            lock.unlock();
            bool more = sink(piece);
            lock.lock();
            ++p.consumed;
            p.cv.notify_all();
            if (!more) {
                stopped = true;
                break;
            }
        }
    }
    if (p.thrown) std::rethrow_exception(p.thrown);
    if (stopped) return Done{.stopped = true};
    return std::move(p.result);
}

}  // namespace xlsx::inflate
