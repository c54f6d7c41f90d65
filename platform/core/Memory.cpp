#include "Memory.h"

#include <sys/mman.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "SysUtils.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older headers lack the name
#endif

namespace memory {
namespace {
constexpr size_t kHugePage = size_t(2) << 20;
size_t RoundToHuge(size_t size) {
    return (size + kHugePage - 1) & ~(kHugePage - 1);
}
bool IsMapped(size_t size) {
    return size >= kHugeThreshold;
}

// Huge pages pay for pictures and medium arrays. For arrays of hundreds of megabytes they were
// measured slower and far less steady (0.6-2.4 s per GiB, against 0.35-0.45 s for 4 KiB pages),
// as the kernel must find and back every 2 MiB page: those stay on ordinary pages.
constexpr size_t kHugeCeiling = size_t(256) << 20;
void AdviseHugePages(void* p, size_t size) {
    if (size < kHugeCeiling) madvise(p, size, MADV_HUGEPAGE);
}

std::atomic<uint64_t> gMapped{0}, gMappedPeak{0}, gMappedTotal{0};

void CountMapped(size_t size) {
    const uint64_t now = gMapped += size;
    gMappedTotal += size;
    uint64_t peak = gMappedPeak.load();
    while (now > peak && !gMappedPeak.compare_exchange_weak(peak, now)) {
    }
}

void* Map(size_t size) {
    if (size > SIZE_MAX - kHugePage) return nullptr;
    void* p = mmap(nullptr, RoundToHuge(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    if (p == MAP_FAILED) return nullptr;
    AdviseHugePages(p, RoundToHuge(size));
    CountMapped(RoundToHuge(size));
    return p;
}
}  // namespace

void* Allocate(size_t size) noexcept {
    if (size == 0) return nullptr;
    return IsMapped(size) ? Map(size) : std::malloc(size);
}

void* AllocateZeroed(size_t size) noexcept {
    if (size == 0) return nullptr;
    // Fresh mappings arrive zeroed.
    return IsMapped(size) ? Map(size) : std::calloc(1, size);
}

void Free(void* block, size_t size) noexcept {
    if (!block) return;
    if (IsMapped(size)) {
        munmap(block, RoundToHuge(size));
        gMapped -= RoundToHuge(size);
    } else {
        std::free(block);
    }
}

void* Reallocate(void* block, size_t oldSize, size_t newSize) noexcept {
    if (!block) return Allocate(newSize);
    if (newSize == 0) {
        Free(block, oldSize);
        return nullptr;
    }
    if (!IsMapped(oldSize) && !IsMapped(newSize)) return std::realloc(block, newSize);
    if (IsMapped(oldSize) && IsMapped(newSize)) {
        if (newSize > SIZE_MAX - kHugePage) return nullptr;
        void* p = mremap(block, RoundToHuge(oldSize), RoundToHuge(newSize), MREMAP_MAYMOVE);
        if (p == MAP_FAILED) return nullptr;
        AdviseHugePages(p, RoundToHuge(newSize));
        gMapped -= RoundToHuge(oldSize);
        CountMapped(RoundToHuge(newSize));
        return p;
    }
    void* p = Allocate(newSize);
    if (!p) return nullptr;
    std::memcpy(p, block, oldSize < newSize ? oldSize : newSize);
    Free(block, oldSize);
    return p;
}

bool Populate(void* block, size_t size) noexcept {
    for (;;) {
        if (madvise(block, size, MADV_POPULATE_WRITE) == 0) return true;
        if (errno != EINTR) return false;
    }
}

void Prefault(void* block, size_t size) noexcept {
    if (Populate(block, size)) return;
    // Older kernels: one write per page.
    auto* bytes = static_cast<volatile unsigned char*>(block);
    for (size_t at = 0; at < size; at += kPageSize) bytes[at] = bytes[at];
}

namespace {
// A number of bytes from the first line of a file: a /proc/meminfo line's kibibytes, or the
// bare count a cgroup file holds. UINT64_MAX when the file is missing or says "max".
QByteArray ReadSmallFile(const QString& path) {
    QFile file(path);
    // Files under /proc and /sys report no size, so the whole file is read at once, never
    // "until the end".
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

uint64_t CgroupNumber(const QString& path) {
    bool ok = false;
    const uint64_t value = ReadSmallFile(path).trimmed().toULongLong(&ok);
    return ok ? value : UINT64_MAX;
}

// The memory limits of the groups the process runs in, and what the innermost limited one
// uses: the smallest limit of the group and every group above it counts. Version 2 keeps one
// hierarchy ("0::/path" in the process's list), version 1 a memory hierarchy of its own
// ("N:memory:/path", or the controller among others as in "N:cpu,memory:/path").
struct CgroupMemory {
    uint64_t limit = UINT64_MAX, used = 0;
};

CgroupMemory ReadCgroupMemory(const QString& cgroupList, const QString& cgroupRoot) {
    CgroupMemory memory;
    for (const QByteArray& line : ReadSmallFile(cgroupList).split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3) continue;
        const bool v2 = fields[0] == "0" && fields[1].isEmpty();
        const bool v1 = fields[1].split(',').contains("memory");
        if (!v2 && !v1) continue;
        const QString base = v2 ? cgroupRoot : cgroupRoot + QStringLiteral("/memory");
        const char* limitName = v2 ? "memory.max" : "memory.limit_in_bytes";
        const char* usageName = v2 ? "memory.current" : "memory.usage_in_bytes";
        QString group = QString::fromUtf8(fields.mid(2).join(':')).trimmed();
        for (;;) {
            const QString dir = base + group;
            const uint64_t limit = CgroupNumber(dir + QLatin1Char('/') + QLatin1String(limitName));
            if (limit < memory.limit) {
                memory.limit = limit;
                const uint64_t used =
                    CgroupNumber(dir + QLatin1Char('/') + QLatin1String(usageName));
                memory.used = used == UINT64_MAX ? 0 : used;
            }
            if (group.isEmpty() || group == QLatin1String("/")) break;
            group.truncate(std::max<qsizetype>(group.lastIndexOf(QLatin1Char('/')), 0));
        }
    }
    return memory;
}
}  // namespace

SystemMemory ReadSystemMemoryFrom(const QString& meminfo, const QString& cgroupList,
                                  const QString& cgroupRoot) {
    SystemMemory memory;
    auto kib = [](const QByteArray& line) {
        bool ok = false;
        const uint64_t value =
            line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toULongLong(&ok);
        return ok && value < UINT64_MAX / 1024 ? value * 1024 : UINT64_MAX;
    };
    for (const QByteArray& line : ReadSmallFile(meminfo).split('\n')) {
        if (line.startsWith("MemTotal:")) memory.total = kib(line);
        if (line.startsWith("MemAvailable:")) memory.available = kib(line);
    }
    // A process in a group of limited memory is stopped at the group's limit, whatever the
    // machine has free.
    const CgroupMemory group = ReadCgroupMemory(cgroupList, cgroupRoot);
    memory.total = std::min(memory.total, group.limit);
    memory.available =
        std::min(memory.available, group.limit > group.used ? group.limit - group.used : 0);
    return memory;
}

SystemMemory ReadSystemMemory() {
    return ReadSystemMemoryFrom(QStringLiteral("/proc/meminfo"),
                                QStringLiteral("/proc/self/cgroup"),
                                QStringLiteral("/sys/fs/cgroup"));
}

bool CanSpare(uint64_t bytes) {
    const SystemMemory memory = ReadSystemMemory();
    const uint64_t reserve = memory.total == UINT64_MAX ? 0 : memory.total / 16;
    return memory.available >= reserve && bytes <= memory.available - reserve;
}

MappedUsage GetMappedUsage() {
    return {gMapped.load(), gMappedPeak.load(), gMappedTotal.load()};
}

void ResetMappedPeak() {
    gMappedPeak = gMapped.load();
    gMappedTotal = 0;
}
}  // namespace memory

LargeBuffer::LargeBuffer(size_t size)
    : data_(static_cast<unsigned char*>(memory::Allocate(size))), size_(size) {
    if (size && !data_) {
        size_ = 0;
        OutOfMemoryError();
    }
}

LargeBuffer LargeBuffer::Zeroed(size_t size) {
    auto* data = static_cast<unsigned char*>(memory::AllocateZeroed(size));
    if (size && !data) OutOfMemoryError();
    return LargeBuffer(data, size);
}

LargeBuffer LargeBuffer::TryZeroed(size_t size) noexcept {
    auto* data = static_cast<unsigned char*>(memory::AllocateZeroed(size));
    return LargeBuffer(data, data ? size : 0);
}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& o) noexcept {
    if (this != &o) {
        memory::Free(data_, size_);
        data_ = o.data_, size_ = o.size_;
        o.data_ = nullptr, o.size_ = 0;
    }
    return *this;
}

// ---- picture costs -----------------------------------------------------------------------------

namespace pixel_budget {
namespace {
constexpr int64_t kSaturated = INT64_MAX;

int64_t SaturatingMultiply(uint64_t a, uint64_t b) {
    if (a == 0 || b == 0) return 0;
    if (a > uint64_t(kSaturated) / b) return kSaturated;
    return int64_t(a * b);
}

// LZW: every code yields the string of an earlier entry plus one pixel, so the n-th code of a
// run of codes yields at most n pixels until the table is full (4096 entries), and at most 4096
// pixels each after that. Clear codes only restart that growth. Codes widen as the table grows:
// the n-th code of a run takes at least bitlength(n + 1) - 1 bits (one less than the table then
// needs, for the smallest starting sizes, whose first widening lags a code), up to 12. Counting
// every code at its narrowest width instead let 4 KB claim 30 million pixels, where its codes
// can make no more than 6 million.
int64_t MostLzwPixels(uint64_t bytes) {
    constexpr uint64_t kTable = 4096, kMaxWidth = 12;
    if (bytes > uint64_t(kSaturated) / 8) return kSaturated;
    uint64_t bits = bytes * 8, codes = 0;  // codes taken so far, each at most its rank in pixels
    for (uint64_t width = 1; width < kMaxWidth; ++width) {
        // Codes of rank n = codes + 1 ... with bitlength(n + 1) - 1 == width.
        const uint64_t inWidth = (uint64_t(1) << (width + 1)) - 2 - codes;
        const uint64_t taken = std::min(inWidth, bits / width);
        codes += taken, bits -= taken * width;
        if (taken < inWidth) return int64_t(codes * (codes + 1) / 2);
    }
    const uint64_t total = codes + bits / kMaxWidth;  // the rest are codes of 12 bits
    const uint64_t growing = std::min(total, kTable);
    const int64_t grown = int64_t(growing * (growing + 1) / 2);
    const int64_t full = SaturatingMultiply(total - growing, kTable);
    return full > kSaturated - grown ? kSaturated : grown + full;
}

// The costs of memory held per budget between two reads of /proc/meminfo.
constexpr uint64_t kCheckSystemEvery = uint64_t(64) << 20;
}  // namespace

int64_t MostPixelsFrom(uint64_t bytes, Coding coding) {
    switch (coding) {
        case Coding::kLzw:
            return MostLzwPixels(bytes);
        case Coding::kRunLength:
            return SaturatingMultiply(bytes / 2 + bytes % 2, 255);
        case Coding::kJpeg:
            return SaturatingMultiply(bytes, 8 * 64);
    }
    return kSaturated;
}

bool DataCanFill(int64_t pixels, uint64_t bytes, Coding coding) {
    if (pixels <= kFreePixels) return true;
    const int64_t most = MostPixelsFrom(bytes, coding);
    return most >= kSaturated / kMinimumCoverage || pixels <= most * kMinimumCoverage;
}

bool FitsPicture(int64_t width, int64_t height) {
    if (width < 0 || height < 0) return false;
    return width == 0 || height <= kMaxPicturePixels / width;
}

void CheckPicture(int64_t width, int64_t height) {
    if (!FitsPicture(width, height)) OutOfMemoryError();
}

void PixelBudget::Claim(int64_t width, int64_t height, int bytesPerPixel) {
    if (!TryClaim(width, height, bytesPerPixel)) OutOfMemoryError();
}

void PixelBudget::ClaimCoded(int64_t width, int64_t height, uint64_t bytes, Coding coding,
                             int bytesPerPixel) {
    if (!TryClaimCoded(width, height, bytes, coding, bytesPerPixel)) OutOfMemoryError();
}

void PixelBudget::ClaimRendered(int64_t width, int64_t height, int64_t sourcePixels,
                                int bytesPerPixel) {
    if (!TryClaimRendered(width, height, sourcePixels, bytesPerPixel)) OutOfMemoryError();
}

bool PixelBudget::TryClaim(int64_t width, int64_t height, int bytesPerPixel) {
    if (!FitsPicture(width, height)) return false;
    const int64_t pixels = width * height;
    if (pixels > limit_ - used_.load()) return false;
    const uint64_t bytes = uint64_t(pixels) * uint64_t(std::max(bytesPerPixel, 1));
    if ((sinceCheck_ += bytes) >= kCheckSystemEvery) {
        sinceCheck_ = 0;
        if (!memory::CanSpare(bytes)) return false;
    }
    used_ += pixels;
    return true;
}

bool PixelBudget::TryClaimCoded(int64_t width, int64_t height, uint64_t bytes, Coding coding,
                                int bytesPerPixel) {
    return TryClaimCovering(width, height, MostPixelsFrom(bytes, coding), bytesPerPixel);
}

bool PixelBudget::TryClaimRendered(int64_t width, int64_t height, int64_t sourcePixels,
                                   int bytesPerPixel) {
    return TryClaimCovering(width, height, std::max<int64_t>(sourcePixels, 0), bytesPerPixel);
}

bool PixelBudget::TryClaimCovering(int64_t width, int64_t height, int64_t most, int bytesPerPixel) {
    if (!FitsPicture(width, height)) return false;
    const int64_t pixels = width * height;
    const int64_t covered = CoversAll(most, pixels) ? pixels : most * kMinimumCoverage;
    const int64_t uncovered = pixels - covered;
    if (uncovered > shortLeft_.load() || !TryClaim(width, height, bytesPerPixel)) return false;
    shortLeft_ -= uncovered;
    return true;
}

void PixelBudget::Release(int64_t width, int64_t height) {
    if (width > 0 && height > 0) Release(width * height);
}

void PixelBudget::Release(int64_t pixels) {
    if (pixels > 0) used_ -= std::min(pixels, used_.load());
}
}  // namespace pixel_budget
