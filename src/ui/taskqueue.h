// The tasks of uiQueueMain, shared by the backends: any thread adds a task, the GUI
// thread runs them in the order they came. The main loop is woken by one message or
// idle call for any number of tasks, so a burst of tasks cannot fill the loop's own
// queue, and a wake-up that could not be posted is made good by the next one or by
// the backend's poll.
#pragma once

#include <deque>
#include <mutex>

namespace ui {

class TaskQueue {
  public:
    using Fn = void (*)(void* data);

    // Adds a task. True when the caller must wake the loop (then call runAll or, if
    // the wake-up could not be posted, wakeLost).
    bool push(Fn f, void* data) {
        std::lock_guard lock(m_);
        tasks_.push_back({f, data});
        if (wakePending_) return false;
        wakePending_ = true;
        return true;
    }
    // The wake-up asked for by push could not be posted: the next push asks again.
    void wakeLost() {
        std::lock_guard lock(m_);
        wakePending_ = false;
    }
    // On the GUI thread: runs the tasks queued so far, in order. A task queued while
    // they run asks for a wake-up of its own.
    void runAll() {
        std::deque<Task> now;
        {
            std::lock_guard lock(m_);
            now.swap(tasks_);
            wakePending_ = false;
        }
        for (const Task& t : now) t.f(t.data);
    }
    bool empty() {
        std::lock_guard lock(m_);
        return tasks_.empty();
    }
    // The loop has ended: tasks that have not run never will. Their data belongs to
    // whoever queued them.
    void clear() {
        std::lock_guard lock(m_);
        tasks_.clear();
        wakePending_ = false;
    }

  private:
    struct Task {
        Fn f;
        void* data;
    };
    std::mutex m_;
    std::deque<Task> tasks_;
    bool wakePending_ = false;
};

}  // namespace ui
