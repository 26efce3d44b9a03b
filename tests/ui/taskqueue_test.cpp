// The tasks queued for the GUI thread: order, one wake-up for a burst, a lost wake-up.
#include "ui/taskqueue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// `wakes` counts the pushes that returned true, which means that the caller has to wake the loop.
struct Log {
    explicit Log(ui::TaskQueue* q) : q(q) {}
    ui::TaskQueue* q;
    std::vector<int> ran;
    int wakes = 0;
};
struct Item {
    Item(Log* log, int n, int queuesAnother = 0) : log(log), n(n), queuesAnother(queuesAnother) {}
    Log* log;
    int n;
    int queuesAnother;  // as a task that queues the next step from the GUI thread
};

void run(void* data) {
    auto* it = static_cast<Item*>(data);
    it->log->ran.push_back(it->n);
    if (it->queuesAnother) {
        // Static because the queue gets only its address and runs the task after this function has
        // returned. It is reused, so just one such follow-up may be waiting at a time.
        static Item next(nullptr, 0);
        next = Item(it->log, it->queuesAnother);
        if (it->log->q->push(run, &next)) ++it->log->wakes;
    }
}

TEST(TaskQueue, OneWakeUpForABurstAndEveryTaskInOrder) {
    ui::TaskQueue q;
    Log log(&q);
    std::vector<Item> items;
    // The items are complete before any address is queued, since a growing vector would move them.
    for (int i = 0; i < 20000; ++i) items.emplace_back(&log, i);
    std::thread producer([&] {
        for (auto& it : items) {
            if (q.push(run, &it)) ++log.wakes;
        }
    });
    // Nothing runs until the producer is done, so the first push alone finds no wake-up pending.
    producer.join();
    EXPECT_EQ(log.wakes, 1) << "a burst must not flood the loop's queue";
    q.runAll();
    ASSERT_EQ(log.ran.size(), items.size());
    for (int i = 0; i < static_cast<int>(items.size()); ++i) ASSERT_EQ(log.ran[i], i);
    EXPECT_TRUE(q.empty());
}

TEST(TaskQueue, TaskQueuedWhileTheyRunAsksForItsOwnWakeUp) {
    ui::TaskQueue q;
    Log log(&q);
    Item first(&log, 1, 2);
    ASSERT_TRUE(q.push(run, &first));
    log.wakes = 1;
    // Runs what was queued before the call; the follow-up is left for the next one.
    q.runAll();
    EXPECT_EQ(log.ran, std::vector<int>{1});
    EXPECT_EQ(log.wakes, 2) << "the task queued by a task wakes the loop again";
    q.runAll();
    EXPECT_EQ(log.ran, (std::vector<int>{1, 2}));
}

TEST(TaskQueue, LostWakeUpIsAskedForAgainAndNothingIsDropped) {
    ui::TaskQueue q;
    Log log(&q);
    Item a(&log, 1), b(&log, 2);
    ASSERT_TRUE(q.push(run, &a));
    // Forgets the pending wake-up but keeps the task.
    q.wakeLost();  // the post failed
    EXPECT_TRUE(q.push(run, &b)) << "the next task asks again";
    q.runAll();
    EXPECT_EQ(log.ran, (std::vector<int>{1, 2}));
}

TEST(TaskQueue, ClearDropsWhatHasNotRun) {
    ui::TaskQueue q;
    Log log(&q);
    Item a(&log, 1);
    q.push(run, &a);
    // The pending wake-up must go as well, or the next push would ask for none and its task would
    // wait.
    q.clear();
    q.runAll();
    EXPECT_TRUE(log.ran.empty());
    EXPECT_TRUE(q.push(run, &a)) << "a queue cleared asks for a wake-up again";
}

}  // namespace
