// platform/threads: the class library's threads, all in this unit, for the GIF painters and
// anything else that works beside the GUI thread.
//
// Threads of the class library: TThread with synchronised calls onto the GUI thread, a locked
// list, an auto-reset event and a millisecond clock.
//
// Synchronised calls: a worker's Synchronize(method) queues the call, wakes the GUI thread (a
// queued Qt call to CheckSynchronize) and blocks until the GUI thread has run it; an exception
// raised by the call is handed back to the worker. Code on the GUI thread that waits for a
// worker keeps calling CheckSynchronize, so a worker blocked in Synchronize can always finish.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Classes.h"

// Runs every queued synchronised call; answers whether any ran. GUI thread only.
bool CheckSynchronize();
bool IsMainThread();
// Runs Method later on the GUI thread, from its event loop, without waiting for it (a queued Qt
// call on the application object). Callable from any thread; without an application it does
// nothing.
void PostToMainThread(std::function<void()> Method);

// A thread's share of the processor against the program's other threads. On Linux each level is a
// nice value of the thread (tpLowest +10 ... tpTimeCritical -15, tpNormal the process's own 0);
// tpIdle is the idle scheduling class, which runs only when nothing else wants the processor.
enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TThread : public TObject {
  public:
    explicit TThread(bool CreateSuspended);
    // A thread still running when its object goes would run Execute on a half-destroyed
    // object, so a class that overrides Execute calls StopAndWait first in its own destructor.
    ~TThread() override;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts a suspended thread, or lets a suspended one go on.
    void Start();
    void Resume() { Start(); }
    // Asks the thread to pause at its next wait point (CheckSuspended); threads are never
    // stopped from outside.
    void Suspend();
    bool GetSuspended() const { return suspended_; }
    // True while the thread waits at a wait point for Resume: it does nothing until then.
    bool GetParked() const { return parked_; }

    void Terminate();
    bool GetTerminated() const { return terminated_; }
    bool GetFinished() const { return finished_; }
    // Waits until Execute has returned (and OnTerminate has run). On the GUI thread the wait
    // keeps serving synchronised calls.
    void WaitFor();

    bool FreeOnTerminate = false;
    TNotifyEvent OnTerminate;  // run on the GUI thread once Execute has returned
    TThreadPriority GetPriority() const;
    // Takes effect at once on a running thread, and when a suspended one starts. Lowering is
    // always allowed; raising above normal (or back up after a lowering) needs the privilege to
    // do so, and without it the thread keeps the priority it has. Answers whether the system
    // applied the level (true for a thread not running yet, where it is only recorded).
    bool SetPriority(TThreadPriority p);
    // The error that ended Execute, if one did.
    std::exception_ptr FatalException() const { return fatal_; }

    // Runs Method on the GUI thread and waits for it; directly when called on the GUI thread.
    // Rethrows what Method raised.
    void Synchronize(const std::function<void()>& Method);
    static void Synchronize(TThread* Thread, const std::function<void()>& Method);

  protected:
    virtual void Execute() = 0;
    // Terminate, let a suspended thread go on, and wait until Execute has returned.
    void StopAndWait();
    // Called (on the terminating thread) when Terminate is requested: wake your waits here.
    virtual void TerminatedSet() {}
    // Wait point for a cooperative Suspend.
    void CheckSuspended();
    virtual void DoTerminate();

  private:
    void Run(std::latch& known);
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> suspended_{false};
    std::atomic<bool> parked_{false};
    bool started_ = false;
    TThreadPriority priority_ = tpNormal;  // guarded by stateLock_, like systemId_
    int systemId_ = 0;                     // the running thread's id for the kernel, 0 otherwise
    std::exception_ptr fatal_;
    mutable std::mutex stateLock_;
    std::condition_variable stateChanged_;
};

// A list guarded by a re-entrant lock. LockList gives the list; UnlockList releases it.
template <class T>
class TThreadList {
  public:
    std::vector<T>& LockList() {
        lock_.lock();
        return items_;
    }
    void UnlockList() { lock_.unlock(); }
    void Add(const T& item) {
        std::lock_guard guard(lock_);
        items_.push_back(item);
    }
    void Remove(const T& item) {
        std::lock_guard guard(lock_);
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if (*it == item) {
                items_.erase(it);
                return;
            }
    }
    void Clear() {
        std::lock_guard guard(lock_);
        items_.clear();
    }

  private:
    std::recursive_mutex lock_;
    std::vector<T> items_;
};

// Holds a TThreadList locked for a scope.
template <class T>
class TThreadListLock {
  public:
    explicit TThreadListLock(TThreadList<T>& list) : list_(list), items_(list.LockList()) {}
    ~TThreadListLock() { list_.UnlockList(); }
    std::vector<T>& Items() { return items_; }

  private:
    TThreadList<T>& list_;
    std::vector<T>& items_;
};

enum TWaitResult { wrSignaled, wrTimeout };
inline constexpr uint32_t INFINITE = 0xFFFFFFFF;

// An auto-reset event: one waiter is released per SetEvent, and the event resets itself.
class TEvent {
  public:
    void SetEvent();
    void ResetEvent();
    TWaitResult WaitFor(uint32_t Milliseconds);
    // The same with a finer limit, for waits that must end on time to a fraction of a millisecond.
    TWaitResult WaitForMicroseconds(int64_t Microseconds);

  private:
    std::mutex lock_;
    std::condition_variable signal_;
    bool set_ = false;
};

// Milliseconds since an arbitrary start, wrapping at 2^32 as the multimedia clock does.
uint32_t timeGetTime();
void Sleep(uint32_t Milliseconds);
