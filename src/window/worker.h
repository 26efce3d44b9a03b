// The transfer's thread's side of the window: the observer its job reports to, which
// holds the stop request, throttles the progress and waits for the answers to its
// questions. It reaches the window only by posting events (window/life.h) to the GUI
// thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "jobs/observer.h"
#include "window/life.h"

namespace window {

// An answer to a transfer's question, given on the GUI thread, awaited on the
// transfer's.
struct Answer {
    void give(bool yes, std::string entered = {});

    std::mutex m;
    std::condition_variable cv;
    std::optional<bool> yes;
    std::string entered;  // what was typed in the box's field, on yes
};

// What the transfer's thread and the GUI thread share: the stop request and the
// progress not yet shown. At most one progress event is queued at a time, and they go
// out at most every progs::text::kProgressInterval.
class Run : public progs::Observer {
  public:
    using Clock = std::chrono::steady_clock;

    Run(JobKind kind, std::string path, std::function<void(std::function<void()>)> queueMain);

    void searching(const std::string& port) override;
    void received(int count) override;
    void step(Step s) override;
    // The window's standard output is seen only from a terminal; the line goes there
    // as the tool has always written it.
    void unreadable(std::string_view text) override;
    void storing(int n, int total) override;
    // Keeps the device the choice named and tells the window.
    void chosen(const std::string& port, const std::string& device) override;
    // Asked often while the job waits for the device: a change held back by the
    // rate limit goes out from here.
    bool stopRequested() override;

    // On the transfer's thread: asks the user on the GUI thread and waits for the
    // answer; no when the transfer is stopped meanwhile. On yes, `entered` (where
    // given) takes what was typed in the box's field.
    bool ask(const Box& box, std::string* entered = nullptr);
    // On the transfer's thread, as its last act: the outcome.
    void end(std::optional<Box> outcome);

    // On the GUI thread: what the window is to show now.
    Progress take();

    const JobKind kind;
    const std::string path;
    // Set before the thread starts, called on the GUI thread with each event the
    // transfer posts; unset, a question is answered no.
    std::function<void(Event)> post;
    std::weak_ptr<Run> self;  // set before the thread starts
    // The device the transfer talks to, where known: the one an earlier transfer chose
    // (set before the thread starts), or its own choice's. The thread's once it runs.
    std::optional<Device> device;
    std::atomic<bool> stop{false};
    // On the transfer's thread: the search found several devices and the operator chose
    // none of them.
    bool noneChosen = false;

  private:
    // Queues e for the GUI thread, where post receives it with this run.
    void tell(Event e);
    void update(Progress p);
    // Queues the latest progress for the window unless a task that shows it is queued
    // already, or the last one went less than kProgressInterval ago.
    void flush();
    // Tells the window of a new phase; a few times in a transfer, so not rate-limited.
    void enter(Phase p);

    const std::function<void(std::function<void()>)> queueMain_;
    // On the transfer's thread only:
    std::optional<Step> step_;  // the upload's step, once it has told one
    Phase phase_ = Phase::connecting;
    std::mutex m_;
    Progress latest_;  // guarded by m_
    bool queued_ = false;
    Clock::time_point lastQueued_{};
    std::atomic<bool> changed_{false};
};

}  // namespace window
