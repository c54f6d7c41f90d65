// tests/platform/threads: synchronised calls onto the GUI thread, thread ends and priorities,
// events and the locked list, with real threads.
#include <gtest/gtest.h>
#include <algorithm>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <thread>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "Threads.h"

namespace {

// A worker that runs a few synchronised calls and records on which thread they ran.
class Worker : public TThread {
  public:
    explicit Worker(std::function<void(Worker*)> body) : TThread(true), body_(std::move(body)) {}
    ~Worker() override { StopAndWait(); }
    using TThread::Synchronize;

  protected:
    void Execute() override { body_(this); }

  private:
    std::function<void(Worker*)> body_;
};

TEST(Synchronize, RunsOnTheGuiThreadWhileItWaitsInCheckSynchronize) {
    std::atomic<int> calls{0};
    bool allOnGuiThread = true;
    Worker worker([&](Worker* self) {
        for (int i = 0; i < 5; ++i)
            self->Synchronize([&] {
                allOnGuiThread = allOnGuiThread && IsMainThread();
                ++calls;
            });
    });
    worker.Start();
    // The GUI thread serves the calls from its own wait, without an event loop.
    while (!worker.GetFinished()) CheckSynchronize();
    worker.WaitFor();
    EXPECT_EQ(calls, 5);
    EXPECT_TRUE(allOnGuiThread);
}

TEST(Synchronize, ExceptionOfTheCallIsHandedBackToTheWorker) {
    QString caught;
    Worker worker([&](Worker* self) {
        try {
            self->Synchronize([] { throw EInvalidGraphic("raised on the GUI thread"); });
        } catch (const EInvalidGraphic& e) {
            caught = e.Message();
        }
    });
    worker.Start();
    worker.WaitFor();  // serves synchronised calls itself
    EXPECT_EQ(caught, QString("raised on the GUI thread"));
}

TEST(Synchronize, OnTerminateRunsOnTheGuiThreadAndFatalErrorIsKept) {
    bool terminateOnGui = false;
    Worker worker([](Worker*) { throw EAbort(); });
    worker.OnTerminate = [&](TObject*) { terminateOnGui = IsMainThread(); };
    worker.Start();
    worker.WaitFor();
    EXPECT_TRUE(terminateOnGui);
    EXPECT_TRUE(worker.FatalException() != nullptr);
}

TEST(PostToMainThread, AWorkersCallRunsLaterOnTheGuiThread) {
    int calls = 0;
    bool onGuiThread = false;
    std::thread worker([&] {
        PostToMainThread([&] {
            onGuiThread = IsMainThread();
            ++calls;
        });
    });
    worker.join();
    EXPECT_EQ(calls, 0);  // posted, not run: nothing waits for it
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onGuiThread);
}

TEST(Thread, DestroyingARunningThreadStopsItCooperatively) {
    std::atomic<bool> sawTerminate{false};
    auto* worker = new Worker([&](Worker* self) {
        while (!self->GetTerminated()) Sleep(1);
        sawTerminate = true;
    });
    worker->Start();
    delete worker;
    EXPECT_TRUE(sawTerminate);
}

// What the kernel says of the calling thread: its nice value, or 99 in the idle class.
int CurrentLevel() {
    if (sched_getscheduler(0) == SCHED_IDLE) return 99;
    return getpriority(PRIO_PROCESS, id_t(gettid()));
}

// Whether the kernel lets a thread of this process take the nice value `level`. Going below the
// process's own value takes CAP_SYS_NICE or a high enough RLIMIT_NICE, which root may well lack
// (in a container, for one) and an ordinary user may have: asked of the kernel on a thread of its
// own, which then ends.
bool KernelAllowsNice(int level) {
    bool allowed = false;
    std::thread probe([&] { allowed = setpriority(PRIO_PROCESS, id_t(gettid()), level) == 0; });
    probe.join();
    return allowed;
}

// Priorities reach the kernel, whether set before the thread starts or while it runs, as steps
// from the process's own nice value (the tests may run under `nice`). Raising above the process
// takes a privilege: without it the thread stays where it was, and says so.
TEST(Thread, PriorityIsTheThreadsOwnForTheKernel) {
    const int base = CurrentLevel();
    struct Case {
        TThreadPriority priority;
        int level;  // expected of the kernel; 99: the idle class
        bool raises;
    } cases[] = {
        {tpLowest, 10, false}, {tpLower, 5, false},    {tpIdle, 99, false},
        {tpHigher, -5, true},  {tpHighest, -10, true}, {tpTimeCritical, -15, true},
    };
    for (const Case& c : cases) {
        for (bool whileRunning : {false, true}) {
            SCOPED_TRACE(testing::Message() << "priority " << int(c.priority)
                                            << (whileRunning ? " set while running" : " at start"));
            TEvent set, measured;
            std::atomic<int> level{-100};
            Worker worker([&](Worker*) {
                if (set.WaitFor(10000) == wrTimeout) return;
                level = CurrentLevel();
                measured.SetEvent();
            });
            bool applied = true;
            if (!whileRunning) applied = worker.SetPriority(c.priority);
            worker.Start();
            if (whileRunning) applied = worker.SetPriority(c.priority);
            set.SetEvent();
            ASSERT_EQ(measured.WaitFor(10000), wrSignaled) << "the worker never measured";
            worker.WaitFor();
            EXPECT_EQ(worker.GetPriority(), c.priority);
            const int expected = c.level == 99 ? 99 : std::clamp(base + c.level, -20, 19);
            if (c.raises && !KernelAllowsNice(expected)) {
                // The rise itself cannot be seen here: what holds is that nothing moved.
                EXPECT_EQ(level, base);
                EXPECT_TRUE(!whileRunning || !applied);
            } else {
                EXPECT_EQ(level, expected);
                EXPECT_TRUE(applied);
            }
        }
    }
    EXPECT_EQ(CurrentLevel(), base) << "the GUI thread keeps its own priority";
}

TEST(Event, AutoResetReleasesOneWaitAndTimesOut) {
    TEvent event;
    EXPECT_EQ(event.WaitFor(1), wrTimeout);
    event.SetEvent();
    EXPECT_EQ(event.WaitFor(INFINITE), wrSignaled);
    EXPECT_EQ(event.WaitFor(0), wrTimeout);  // reset by the first wait
    EXPECT_EQ(event.WaitForMicroseconds(200), wrTimeout);
    event.SetEvent();
    EXPECT_EQ(event.WaitForMicroseconds(-5), wrSignaled);  // a signal already there is taken
    EXPECT_EQ(event.WaitForMicroseconds(0), wrTimeout);
}

TEST(ThreadListTest, LockIsReentrantForTheHoldingThread) {
    TThreadList<int*> list;
    int a = 1, b = 2;
    list.Add(&a);
    {
        TThreadListLock<int*> outer(list);
        list.Add(&b);  // same thread, lock already held
        EXPECT_EQ(outer.Items().size(), 2u);
    }
    list.Remove(&a);
    TThreadListLock<int*> lock(list);
    ASSERT_EQ(lock.Items().size(), 1u);
    EXPECT_EQ(lock.Items()[0], &b);
}

}  // namespace
