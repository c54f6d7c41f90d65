#include "FileSnapshot.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>

#include "Memory.h"

namespace file_snapshot {
namespace {
constexpr size_t kPage = memory::kPageSize;
// Pages are copied this many bytes per call, so that a release waits for at most one such call.
constexpr size_t kChunk = size_t(2) << 20;
constexpr int kSlots = 16;

// One snapshot. The fault handler reads `data`, `length` and `zeroed` under gFaultLock; the rest
// belongs to whoever holds gOwners.
struct Slot {
    bool used = false;
    unsigned char* base = nullptr;    // the whole mapping: a header page, then the file's pages
    unsigned char* data = nullptr;    // the first file byte, base + kPage
    size_t length = 0;                // bytes of the file's pages, whole pages
    unsigned char* zeroed = nullptr;  // one flag per page already replaced by a zero page
    std::atomic<bool> stop{false};
    std::thread copier;
};

// Never destroyed: a copier still running at exit must not meet a destroyed std::thread.
Slot* const gSlots = new Slot[kSlots];
std::mutex gOwners;
// A spin lock, as the fault handler cannot wait on a mutex. Only ever held for a few calls, by
// code that does not touch a snapshot's pages meanwhile.
std::atomic_flag gFaultLock = ATOMIC_FLAG_INIT;
struct sigaction gPrevious;

struct FaultLock {
    FaultLock() {
        while (gFaultLock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~FaultLock() { gFaultLock.clear(std::memory_order_release); }
    FaultLock(const FaultLock&) = delete;
    FaultLock& operator=(const FaultLock&) = delete;
};

size_t RoundToPages(size_t size) {
    return (size + kPage - 1) & ~(kPage - 1);
}

// Puts a zero page where page `index` of `slot` was, unless that was done already (by the copier
// or by another fault on it). Answers false when the system refuses the page. Safe in a signal
// handler. Called with gFaultLock held.
bool ZeroPage(Slot& slot, size_t index) {
    if (slot.zeroed[index]) return true;
    void* page = slot.data + index * kPage;
    if (mmap(page, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
        MAP_FAILED)
        return false;
    slot.zeroed[index] = 1;
    return true;
}

// Hands a fault that is not ours to whoever handled SIGBUS before us.
void PassOn(int signal, siginfo_t* info, void* context) {
    if ((gPrevious.sa_flags & SA_SIGINFO) && gPrevious.sa_sigaction)
        return gPrevious.sa_sigaction(signal, info, context);
    if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN)
        return gPrevious.sa_handler(signal);
    // Returning re-runs the faulting access, which now ends the process as it would have.
    ::signal(signal, SIG_DFL);
}

// A page past the end of a file that shrank: make it a page of zeros and let the access run again.
void OnBusError(int signal, siginfo_t* info, void* context) {
    const auto* address = static_cast<const unsigned char*>(info->si_addr);
    bool mended = false;
    {
        FaultLock lock;
        for (int i = 0; i < kSlots; ++i) {
            Slot& slot = gSlots[i];
            if (!slot.used || address < slot.data || address >= slot.data + slot.length) continue;
            mended = ZeroPage(slot, size_t(address - slot.data) / kPage);
            break;
        }
    }
    if (!mended) PassOn(signal, info, context);
}

void InstallFaultHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action = {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &gPrevious);
    });
}

// Turns every page of the snapshot into private memory: writing a page of a private mapping copies
// it. Pages the holder changed meanwhile are private already and stay as they are; pages past the
// end of a file that shrank become zeros.
void Copy(Slot& slot) {
    for (size_t at = 0; at < slot.length && !slot.stop.load(std::memory_order_relaxed);
         at += kChunk) {
        const size_t size = std::min(kChunk, slot.length - at);
        if (memory::Populate(slot.data + at, size)) continue;
        // Out of memory, most likely: the pages left stay shared with the file.
        if (errno != EFAULT) return;
        for (size_t page = at; page < at + size; page += kPage) {
            if (memory::Populate(slot.data + page, kPage) || errno != EFAULT) continue;
            FaultLock lock;
            ZeroPage(slot, page / kPage);
        }
    }
}

Slot* Find(const unsigned char* data) {
    for (int i = 0; i < kSlots; ++i)
        if (gSlots[i].used && gSlots[i].data == data) return &gSlots[i];
    return nullptr;
}

Slot* FreeSlot() {
    for (int i = 0; i < kSlots; ++i)
        if (!gSlots[i].used) return &gSlots[i];
    return nullptr;
}

// Maps a header page followed by `length` bytes of the file. Null on failure.
unsigned char* MapFile(int handle, size_t length) {
    void* base =
        mmap(nullptr, kPage + length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    auto* bytes = static_cast<unsigned char*>(base);
    if (mmap(bytes + kPage, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, handle, 0) ==
        MAP_FAILED) {
        munmap(base, kPage + length);
        return nullptr;
    }
    return bytes;
}
}  // namespace

unsigned char* Take(int handle, size_t size, size_t header) noexcept {
    struct stat status;
    if (size == 0 || header > kMaximumHeader || size > SIZE_MAX / 2 ||
        fstat(handle, &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    std::lock_guard<std::mutex> owners(gOwners);
    Slot* slot = FreeSlot();
    if (!slot) return nullptr;
    const size_t length = RoundToPages(size);
    unsigned char* base = MapFile(handle, length);
    if (!base) return nullptr;
    void* flags =
        mmap(nullptr, length / kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Kernels without MADV_POPULATE_WRITE answer EINVAL here; a file emptied meanwhile, EFAULT,
    // which the copier deals with.
    if (flags == MAP_FAILED || (!memory::Populate(base + kPage, kPage) && errno != EFAULT)) {
        if (flags != MAP_FAILED) munmap(flags, length / kPage);
        munmap(base, kPage + length);
        return nullptr;
    }
    InstallFaultHandler();
    {
        FaultLock lock;
        slot->base = base;
        slot->data = base + kPage;
        slot->length = length;
        slot->zeroed = static_cast<unsigned char*>(flags);
        slot->used = true;
    }
    slot->stop = false;
    try {
        slot->copier = std::thread(Copy, std::ref(*slot));
    } catch (...) {
        // No thread to be had: the pages stay shared with the file until they are written.
    }
    return slot->data;
}

void Release(unsigned char* data) noexcept {
    std::lock_guard<std::mutex> owners(gOwners);
    Slot* slot = Find(data);
    if (!slot) return;
    slot->stop = true;
    if (slot->copier.joinable()) slot->copier.join();
    {
        FaultLock lock;
        slot->used = false;
    }
    munmap(slot->base, kPage + slot->length);
    munmap(slot->zeroed, slot->length / kPage);
    slot->base = slot->data = slot->zeroed = nullptr;
    slot->length = 0;
}

bool Holds(const unsigned char* data) noexcept {
    if (!data) return false;
    std::lock_guard<std::mutex> owners(gOwners);
    return Find(data) != nullptr;
}

void WaitUntilCopied(const unsigned char* data) noexcept {
    std::lock_guard<std::mutex> owners(gOwners);
    Slot* slot = Find(data);
    if (slot && slot->copier.joinable()) slot->copier.join();
}
}  // namespace file_snapshot
