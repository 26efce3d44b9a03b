/*
 * Turns what the job reports on the transfer's thread into events for the GUI thread. Each report
 * ends in tell, which hands a closure to queueMain_; progress first passes through update and
 * flush, which merge and delay it, while questions, phases, the device and the end go out at once.
 * The GUI thread comes back in through take for the progress and through Answer::give for a reply.
 * m_ guards the shared progress, and each question has a mutex of its own.
 */
#include "window/worker.h"

#include "base/stdout.h"
#include "jobs/texts.h"
#include "window/texts.h"

namespace window {

using text::kEllipsis;

void Answer::give(bool yes, std::string entered) {
    std::lock_guard lock(m);
    // The first answer stands, so a later refusal cannot overturn a yes already given.
    if (!this->yes) {
        this->yes = yes;
        this->entered = std::move(entered);
    }
    cv.notify_all();
}

Run::Run(JobKind kind, std::string path, std::function<void(std::function<void()>)> queueMain)
    : kind(kind), path(std::move(path)), queueMain_(std::move(queueMain)) {}

void Run::searching(const std::string& port) {
    update({progs::text::searching(port, kEllipsis), -1});
}

void Run::received(int count) {
    if (!step_) enter(Phase::listing);
    update({progs::text::listed(count, step_, kEllipsis), -1});
}

void Run::step(Step s) {
    step_ = s;
    switch (s) {
        case Step::reading:
            enter(Phase::reading);
            break;
        case Step::saving:
            enter(Phase::saving);
            // A comparison keeps no copy.
            if (kind != JobKind::compare) update({progs::text::savingCopy(kEllipsis), -1});
            break;
        case Step::checking:
            enter(Phase::checking);
            break;
    }
}

void Run::unreadable(std::string_view text) {
    tu::printLine(text);
}

void Run::storing(int n, int total) {
    enter(Phase::storing);
    // Counts only finished items: n = 1 of 4 gives 0 and n = 4 of 4 gives 75. n starts at 1 and
    // total must not be 0.
    update({progs::text::storing(n, total), (n - 1) * 100 / total});
}

void Run::chosen(const std::string& port, const std::string& name) {
    device = Device{name, port};
    tell({.kind = Event::Kind::device, .device = device});
}

bool Run::stopRequested() {
    flush();
    return stop.load();
}

bool Run::ask(const Box& box, std::string* entered) {
    // Shared with the event, so a reply that comes after a stop has ended the wait still finds a
    // live object.
    auto answer = std::make_shared<Answer>();
    tell({Event::Kind::asks, {}, {}, false, box, answer});
    std::unique_lock lock(answer->m);
    // The stop is a flag, not a notification: look at it now and then.
    while (!answer->cv.wait_for(lock, std::chrono::milliseconds(50),
                                [&] { return answer->yes.has_value(); })) {
        if (stop.load()) return false;
    }
    if (*answer->yes && entered != nullptr) *entered = answer->entered;
    return *answer->yes;
}

void Run::end(std::optional<Box> outcome) {
    tell({Event::Kind::ended, {}, {}, false, std::move(outcome)});
}

Progress Run::take() {
    std::lock_guard lock(m_);
    // Cleared under the lock that covers the copy, so a later update can queue a new event.
    queued_ = false;
    changed_.store(false);
    return latest_;
}

void Run::tell(Event e) {
    // The closure's shared pointer keeps the run alive until the GUI thread has handled the event.
    queueMain_([e = std::move(e), self = self.lock()]() mutable {
        if (!self || !self->post) {
            if (e.answer) e.answer->give(false);
            return;
        }
        e.run = self;
        self->post(std::move(e));
    });
}

void Run::update(Progress p) {
    {
        std::lock_guard lock(m_);
        latest_ = std::move(p);
    }
    changed_.store(true);
    flush();
}

void Run::flush() {
    if (!changed_.load()) return;
    std::unique_lock lock(m_);
    const auto now = Clock::now();
    // Returning here leaves changed_ set, so a later stopRequested tries again.
    if (queued_ || now - lastQueued_ < progs::text::kProgressInterval) return;
    queued_ = true;
    lastQueued_ = now;
    lock.unlock();
    tell({Event::Kind::progress});
}

void Run::enter(Phase p) {
    if (phase_ == p) return;
    phase_ = p;
    tell({Event::Kind::phase, {}, p});
}

}  // namespace window
