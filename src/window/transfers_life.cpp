// The life of the window's transfer: every event, from the window's commands and from
// the transfer's thread, goes through Transfers::on to the handler of its kind, and
// every change of state through Transfers::become. Reading this file tells every way a
// transfer can go.
#include <utility>

#include "jobs/texts.h"
#include "window/texts.h"
#include "window/transfers.h"
#include "window/worker.h"

namespace window {

bool Transfers::on(Event e) {
    using K = Event::Kind;
    // Events of a transfer that is over (the session ended and waited for it) change
    // nothing; its question is answered no.
    if (e.run && e.run != run_) {
        if (e.answer) e.answer->give(false);
        return false;
    }
    switch (e.kind) {
        case K::started:
            onStarted();
            return false;
        case K::phase:
            onPhase(e.phase);
            return false;
        case K::progress:
            onProgress();
            return false;
        case K::stop:
            onStop();
            return false;
        case K::close:
            return onClose();
        case K::quitAnswered:
            onQuitAnswered(e.yes);
            return false;
        case K::asks:
            onAsks(std::move(e));
            return false;
        case K::ended:
            onEnded(std::move(e.box));
            return false;
        case K::sessionEnds:
            onSessionEnds();
            return false;
        case K::device:
            onDevice(*e.device);
            return false;
    }
    return false;
}

void Transfers::become(Life next) {
    life_ = next;
}

void Transfers::onStarted() {
    become(Life::running);
    phase_ = Phase::connecting;
}

void Transfers::onPhase(Phase p) {
    phase_ = p;
}

void Transfers::onProgress() {
    Progress p = run_->take();
    // A task queued after Stop shows nothing.
    if (run_->stop.load()) return;
    env_.showProgress(p);
}

void Transfers::onDevice(const Device& d) {
    device_ = d;
    if (env_.showDevice) env_.showDevice(d);
}

void Transfers::onStop() {
    if (life_ != Life::running) return;
    become(Life::stopping);
    requestStop();
}

bool Transfers::onClose() {
    switch (life_) {
        case Life::idle:
            return true;
        case Life::running: {
            become(Life::askingQuit);
            const bool yes = show(quitQuestion(run_->kind, phase_));
            on({Event::Kind::quitAnswered, {}, {}, yes});
            return false;
        }
        case Life::stopping:
            // The user has said so once; the run ends when the transfer has.
            become(Life::quitting);
            return false;
        case Life::asking:  // its box is open: that is answered first
        case Life::askingQuit:
        case Life::endedWhileAsked:
        case Life::quitting:
        case Life::closing:
        case Life::sessionEnding:
            return false;
    }
    return false;
}

void Transfers::onQuitAnswered(bool yes) {
    if (life_ == Life::endedWhileAsked) {
        become(yes ? Life::closing : Life::idle);
        std::optional<Box> outcome = std::move(outcome_);
        outcome_.reset();
        conclude(std::move(outcome), yes);
        if (life_ == Life::closing) become(Life::idle);  // the run ends: nothing runs
        return;
    }
    if (life_ != Life::askingQuit) return;  // the session ended meanwhile
    if (yes) {
        become(Life::quitting);
        requestStop();
        if (pending_) pending_->answer->give(false);
        pending_.reset();
        return;
    }
    become(Life::running);
    if (pending_) {
        Event asked = std::move(*pending_);
        pending_.reset();
        on(std::move(asked));
    }
}

void Transfers::onAsks(Event e) {
    if (life_ == Life::askingQuit) {
        pending_ = std::move(e);
        return;
    }
    if (life_ != Life::running || run_->stop.load()) {
        e.answer->give(false);
        return;
    }
    become(Life::asking);
    std::string entered;
    const bool yes = env_.show(*e.box, entered);
    // The session may have ended while it was open.
    e.answer->give(yes && life_ == Life::asking, std::move(entered));
    if (life_ == Life::asking) become(Life::running);
}

void Transfers::onEnded(std::optional<Box> outcome) {
    forgetRun();
    switch (life_) {
        case Life::askingQuit:  // shown when the question is answered
            become(Life::endedWhileAsked);
            outcome_ = std::move(outcome);
            return;
        case Life::quitting:
            become(Life::closing);
            conclude(std::move(outcome), true);
            if (life_ == Life::closing) become(Life::idle);  // the run ends: nothing runs
            return;
        case Life::running:
        case Life::asking:
        case Life::stopping:
            become(Life::idle);
            conclude(std::move(outcome), false);
            return;
        case Life::idle:
        case Life::endedWhileAsked:
        case Life::closing:
        case Life::sessionEnding:
            return;
    }
}

void Transfers::onSessionEnds() {
    become(Life::sessionEnding);
    if (pending_) pending_->answer->give(false);
    pending_.reset();
    outcome_.reset();
    if (run_) {
        run_->stop.store(true);
        forgetRun();
    }
}

void Transfers::forgetRun() {
    if (thread_.joinable()) thread_.join();
    run_.reset();
    if (pending_) pending_->answer->give(false);
    pending_.reset();
}

void Transfers::requestStop() {
    if (!run_ || run_->stop.exchange(true)) return;
    env_.showProgress({progs::text::stopping(text::kEllipsis), -1, true});
}

// The buttons back, the outcome's box and, when the user chose to quit, the end of the
// run; no box and no quit once the session ends (it may end while the box is open).
void Transfers::conclude(std::optional<Box> outcome, bool quit) {
    env_.setTransferring(false);
    if (outcome && life_ != Life::sessionEnding) show(*outcome);
    if (quit && life_ != Life::sessionEnding) env_.quit();
}

}  // namespace window
