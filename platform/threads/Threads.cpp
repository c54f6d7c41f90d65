#include "Threads.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <deque>
#include <latch>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#define MIRANDEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MIRANDEL_THREAD_SANITIZER 1
#endif
#endif
#ifdef MIRANDEL_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace {

const std::thread::id kMainThread = std::this_thread::get_id();

// One synchronised call waiting for the GUI thread.
struct PendingCall {
    const std::function<void()>* method;
    std::exception_ptr error;
    bool done = false;
};

std::mutex queueLock;
std::condition_variable callDone;
std::deque<PendingCall*> queue;

// Puts the thread `tid` on `p`: the idle class for tpIdle, the ordinary class with a nice value for
// the others. Answers whether the kernel accepted it. The nice values are steps from the
// process's own (the main thread's), so a viewer started under `nice` keeps its threads' order
// instead of failing to "raise" them back to 0.
bool ApplyPriority(int tid, TThreadPriority p) {
    static constexpr int kNiceStep[] = {0, 10, 5, 0, -5, -10, -15};  // by TThreadPriority
    sched_param none{};
    if (p == tpIdle) return sched_setscheduler(tid, SCHED_IDLE, &none) == 0;
    if (sched_getscheduler(tid) == SCHED_IDLE && sched_setscheduler(tid, SCHED_OTHER, &none) != 0)
        return false;
    const int base = getpriority(PRIO_PROCESS, id_t(getpid()));
    const int level = std::clamp(base + kNiceStep[p], -20, 19);
    return setpriority(PRIO_PROCESS, id_t(tid), level) == 0;
}

void WakeMainThread() {
    PostToMainThread([] { CheckSynchronize(); });
}

// A call posted from another thread reaches the GUI thread through Qt's posted-event list, which
// Qt guards with a QMutex. Qt is not built with ThreadSanitizer, and the mutex waits on a futex
// the sanitizer cannot see: it would take the list and the call, touched by both threads, for
// memory shared without order. So under the sanitizer the posting thread tells it of the order
// the mutex gives (released here, acquired by the GUI thread before it runs or drops the call),
// and what the posting thread does inside Qt's post is not recorded. Other builds get nothing.
struct PostedCall {
    std::function<void()> method;
};

void Release([[maybe_unused]] PostedCall* call) {
#ifdef MIRANDEL_THREAD_SANITIZER
    __tsan_release(call);
#endif
}

void Acquire([[maybe_unused]] PostedCall* call) {
#ifdef MIRANDEL_THREAD_SANITIZER
    __tsan_acquire(call);
#endif
}

struct AcquireAndDelete {
    void operator()(PostedCall* call) const {
        Acquire(call);
        delete call;
    }
};

// Qt's own work in the post, unrecorded.
#ifdef MIRANDEL_THREAD_SANITIZER
struct QtPostUnseen {
    QtPostUnseen() { __tsan_ignore_thread_begin(); }
    ~QtPostUnseen() { __tsan_ignore_thread_end(); }
    QtPostUnseen(const QtPostUnseen&) = delete;
    QtPostUnseen& operator=(const QtPostUnseen&) = delete;
};
#else
struct QtPostUnseen {};
#endif

}  // namespace

void PostToMainThread(std::function<void()> Method) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    std::unique_ptr<PostedCall, AcquireAndDelete> call(new PostedCall{std::move(Method)});
    Release(call.get());
    [[maybe_unused]] QtPostUnseen unseen;
    QMetaObject::invokeMethod(
        app,
        [call = std::move(call)] {
            Acquire(call.get());
            call->method();
        },
        Qt::QueuedConnection);
}

bool IsMainThread() {
    return std::this_thread::get_id() == kMainThread;
}

bool CheckSynchronize() {
    if (!IsMainThread()) return false;
    bool ran = false;
    for (;;) {
        PendingCall* call;
        {
            std::lock_guard guard(queueLock);
            if (queue.empty()) break;
            call = queue.front();
            queue.pop_front();
        }
        try {
            (*call->method)();
        } catch (...) {
            call->error = std::current_exception();
        }
        {
            std::lock_guard guard(queueLock);
            call->done = true;
        }
        callDone.notify_all();
        ran = true;
    }
    return ran;
}

void TThread::Synchronize(TThread*, const std::function<void()>& Method) {
    if (IsMainThread()) {
        Method();
        return;
    }
    PendingCall call{&Method, nullptr, false};
    {
        std::unique_lock guard(queueLock);
        queue.push_back(&call);
    }
    WakeMainThread();
    std::unique_lock guard(queueLock);
    callDone.wait(guard, [&] { return call.done; });
    if (call.error) std::rethrow_exception(call.error);
}

void TThread::Synchronize(const std::function<void()>& Method) {
    Synchronize(this, Method);
}

// ---- TThread ----------------------------------------------------------------------------------

TThread::TThread(bool CreateSuspended) {
    if (!CreateSuspended) Start();
}

TThread::~TThread() {
    if (thread_.get_id() != std::this_thread::get_id()) StopAndWait();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();  // freeing itself at its end
        else
            thread_.join();
    }
}

void TThread::StopAndWait() {
    if (!started_ || finished_) return;
    Terminate();
    Start();  // a suspended thread must run to see the request
    WaitFor();
}

void TThread::Start() {
    // A new thread is waited for until the kernel knows it, so that a priority set right after
    // Start reaches the kernel at once and its answer is the kernel's. The wait is on a latch of
    // this frame, not on members: a thread that frees itself may be gone as soon as it counts down.
    std::latch known(1);
    bool created = false;
    {
        std::lock_guard guard(stateLock_);
        suspended_ = false;
        if (!started_) {
            started_ = created = true;
            thread_ = std::thread([this, &known] { Run(known); });
        }
        stateChanged_.notify_all();
    }
    if (created) known.wait();
}

void TThread::Suspend() {
    suspended_ = true;
}

void TThread::CheckSuspended() {
    std::unique_lock guard(stateLock_);
    parked_ = suspended_ && !terminated_;
    stateChanged_.wait(guard, [&] { return !suspended_ || terminated_; });
    parked_ = false;
}

TThreadPriority TThread::GetPriority() const {
    std::lock_guard guard(stateLock_);
    return priority_;
}

bool TThread::SetPriority(TThreadPriority p) {
    std::lock_guard guard(stateLock_);
    priority_ = p;
    return systemId_ == 0 || ApplyPriority(systemId_, p);
}

void TThread::Terminate() {
    terminated_ = true;
    TerminatedSet();
    std::lock_guard guard(stateLock_);
    stateChanged_.notify_all();
}

void TThread::DoTerminate() {
    if (OnTerminate) Synchronize([this] { OnTerminate(this); });
}

void TThread::Run(std::latch& known) {
    // Start assigns thread_ under this lock; a thread that frees itself must not outrun it.
    {
        std::lock_guard guard(stateLock_);
        systemId_ = int(gettid());
        if (priority_ != tpNormal) ApplyPriority(systemId_, priority_);
    }
    known.count_down();
    try {
        Execute();
    } catch (...) {
        fatal_ = std::current_exception();
    }
    try {
        DoTerminate();
    } catch (...) {
        if (!fatal_) fatal_ = std::current_exception();
    }
    const bool freeSelf = FreeOnTerminate;
    {
        std::lock_guard guard(stateLock_);
        systemId_ = 0;  // the kernel may give the id to another thread from now on
        finished_ = true;
        stateChanged_.notify_all();
    }
    if (freeSelf) delete this;
}

void TThread::WaitFor() {
    if (!started_ || thread_.get_id() == std::this_thread::get_id()) return;
    std::unique_lock guard(stateLock_);
    while (!finished_) {
        if (IsMainThread()) {
            guard.unlock();
            CheckSynchronize();
            guard.lock();
            stateChanged_.wait_for(guard, std::chrono::milliseconds(1));
        } else {
            stateChanged_.wait(guard);
        }
    }
}

// ---- events and clock -------------------------------------------------------------------------

void TEvent::SetEvent() {
    {
        std::lock_guard guard(lock_);
        set_ = true;
    }
    signal_.notify_one();
}

void TEvent::ResetEvent() {
    std::lock_guard guard(lock_);
    set_ = false;
}

TWaitResult TEvent::WaitFor(uint32_t Milliseconds) {
    std::unique_lock guard(lock_);
    if (Milliseconds == INFINITE)
        signal_.wait(guard, [&] { return set_; });
    else if (!signal_.wait_for(guard, std::chrono::milliseconds(Milliseconds),
                               [&] { return set_; }))
        return wrTimeout;
    set_ = false;
    return wrSignaled;
}

TWaitResult TEvent::WaitForMicroseconds(int64_t Microseconds) {
    std::unique_lock guard(lock_);
    if (!signal_.wait_for(guard, std::chrono::microseconds(std::max<int64_t>(Microseconds, 0)),
                          [&] { return set_; }))
        return wrTimeout;
    set_ = false;
    return wrSignaled;
}

uint32_t timeGetTime() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Sleep(uint32_t Milliseconds) {
    if (Milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}
