/*
 * Implements the streams over memory blocks and file descriptors. TStream's helpers (GetSize,
 * ReadBuffer, WriteBuffer, CopyFrom) use only the virtual Read, Write and Seek. The memory streams
 * implement these on a byte block and a position. THandleStream goes through the FileRead,
 * FileWrite and FileSeek wrappers around POSIX calls. TMemoryStream owns its block through the
 * memory service, and TFileStream holds its descriptor from construction until destruction.
 */
#include "Streams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Memory.h"

// --- TStream -------------------------------------------------------------------------------

int64_t TStream::GetSize() {
    // Measures by seeking to the end and then back to the saved position, so the position is
    // unchanged afterwards.
    const int64_t pos = Seek(0, soFromCurrent);
    const int64_t size = Seek(0, soFromEnd);
    Seek(pos, soFromBeginning);
    return size;
}

// The base stream ignores size changes; memory and handle streams override this.
void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
    // A short Read, including 0 at the end of the data, raises rather than answering a partial
    // count.
    if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError(resstr::SReadError);
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
    if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError(resstr::SWriteError);
}

int64_t TStream::CopyFrom(TStream* Source, int64_t Count) {
    // With Count 0 the source is rewound, so its current position is ignored.
    if (Count == 0) {
        Source->SetPosition(0);
        Count = Source->GetSize();
    }
    constexpr int64_t kChunk = 64 * 1024;
    // Copies through a 64 KiB stack buffer: 150000 bytes go as 65536, 65536 and 18928. A source
    // that runs short raises from ReadBuffer, so a partial count is never answered.
    char buffer[kChunk];
    for (int64_t left = Count; left > 0;) {
        const int64_t n = std::min(left, kChunk);
        Source->ReadBuffer(buffer, n);
        WriteBuffer(buffer, n);
        left -= n;
    }
    return Count;
}

// --- memory streams --------------------------------------------------------------------------

int64_t TCustomMemoryStream::Read(void* Buffer, int64_t Count) {
    // A position past the end or before the start reads nothing. With size 10, position 7 and
    // Count 5, n is 3.
    if (Count <= 0 || position_ < 0 || position_ >= size_) return 0;
    const int64_t n = std::min(Count, size_ - position_);
    std::memcpy(Buffer, memory_ + position_, size_t(n));
    position_ += n;
    return n;
}

int64_t TCustomMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    // No clamping: the position may land before the start or past the end. Read answers 0 there,
    // and TMemoryStream::Write zero-fills the gap.
    switch (Origin) {
        case soFromBeginning:
            position_ = Offset;
            break;
        case soFromCurrent:
            position_ += Offset;
            break;
        case soFromEnd:
            position_ = size_ + Offset;
            break;
    }
    return position_;
}

void TCustomMemoryStream::SaveToStream(TStream* Stream) {
    if (size_) Stream->WriteBuffer(memory_, size_);
}

TMemoryStream::~TMemoryStream() {
    // The block was allocated at capacity_, not size_, so it is freed with that size.
    memory::Free(memory_, size_t(capacity_));
}

void TMemoryStream::SetCapacity(int64_t NewCapacity) {
    if (NewCapacity == capacity_) return;
    // Rejects negative capacities and sizes too large for size_t arithmetic before anything is
    // reallocated.
    if (NewCapacity < 0 || uint64_t(NewCapacity) > SIZE_MAX / 2)
        throw EOutOfMemory(resstr::SMemoryStreamError);
    void* p = memory::Reallocate(memory_, size_t(capacity_), size_t(NewCapacity));
    // Shrinking to 0 may answer null without failing. On a real failure Reallocate keeps the old
    // block, so memory_ and capacity_ stay valid.
    if (NewCapacity && !p) throw EOutOfMemory(resstr::SMemoryStreamError);
    memory_ = static_cast<unsigned char*>(p);
    capacity_ = NewCapacity;
}

void TMemoryStream::SetSize(int64_t NewSize) {
    const int64_t oldPosition = position_;
    // Capacity follows the size exactly. A position beyond the new size moves to the new end.
    SetCapacity(NewSize);
    size_ = NewSize;
    if (oldPosition > NewSize) Seek(0, soFromEnd);
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
    if (position_ < 0 || Count <= 0) return 0;
    const int64_t end = position_ + Count;
    // With capacity 10000, writing 2000 bytes at 9000 gives end 11000 and grown 15000, so 15000 is
    // chosen. A first small write gets 8192.
    if (end > capacity_) {
        // Grow by half again so that many small writes stay linear.
        const int64_t grown = capacity_ + capacity_ / 2;
        SetCapacity(std::max<int64_t>({end, grown, 8192}));
    }
    // Bytes between the old end and a position sought past it become zeros.
    if (position_ > size_) std::memset(memory_ + size_, 0, size_t(position_ - size_));
    std::memcpy(memory_ + position_, Buffer, size_t(Count));
    position_ = end;
    size_ = std::max(size_, end);
    return Count;
}

void TMemoryStream::Clear() {
    SetCapacity(0);
    size_ = 0;
    position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream* Stream) {
    // Sized exactly to the source's length; ReadBuffer raises if the source yields fewer bytes.
    Stream->SetPosition(0);
    const int64_t count = Stream->GetSize();
    SetSize(count);
    if (count) Stream->ReadBuffer(memory_, count);
    position_ = 0;
}

void TMemoryStream::LoadFromFile(const QString& FileName) {
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&file);
}

// --- file handles ----------------------------------------------------------------------------

namespace {
bool TakeShareLock(int fd, uint16_t Mode) {
    // Share bits sit in 0xF0. Exclusive and deny-read take an exclusive lock, deny-write and
    // compat take a shared lock, and deny-none takes no lock.
    const uint16_t share = Mode & 0xF0;
    int operation = 0;
    if (share == fmShareExclusive || share == fmShareDenyRead)
        operation = LOCK_EX;
    else if (share == fmShareDenyWrite || share == fmShareCompat)
        operation = LOCK_SH;
    if (operation == 0) return true;
    // LOCK_NB makes a conflicting holder fail the open at once instead of waiting.
    return flock(fd, operation | LOCK_NB) == 0;
}
}  // namespace

int FileOpen(const QString& FileName, uint16_t Mode) {
    const QByteArray path = QFile::encodeName(FileName);
    if (path.isEmpty()) return -1;
    static constexpr int kAccess[] = {O_RDONLY, O_WRONLY, O_RDWR};
    // An access value of 3 falls back to read-only.
    const int access = (Mode & 3) < 3 ? kAccess[Mode & 3] : O_RDONLY;
    // Opening a pipe for reading would wait for a writer: open without waiting, then go back
    // to ordinary blocking reads.
    const int fd = ::open(path.constData(), access | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct stat st;
    // Folders open on Linux but cannot be read as files.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || !TakeShareLock(fd, Mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int FileCreate(const QString& FileName) {
    const QByteArray path = QFile::encodeName(FileName);
    if (path.isEmpty()) return -1;
    return ::open(path.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

int64_t FileSeek(int Handle, int64_t Offset, int Origin) {
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (Origin < 0 || Origin > 2) return -1;
    return ::lseek(Handle, off_t(Offset), kWhence[Origin]);
}

int64_t FileRead(int Handle, void* Buffer, int64_t Count) {
    int64_t done = 0;
    auto* out = static_cast<char*>(Buffer);
    // read() moves at most about 2 GiB at once and may stop early; loop until the end.
    while (done < Count) {
        const ssize_t n =
            ::read(Handle, out + done, size_t(std::min<int64_t>(Count - done, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        // An error after some bytes answers those bytes; an error before any bytes answers -1.
        if (n < 0) return done ? done : -1;
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t FileWrite(int Handle, const void* Buffer, int64_t Count) {
    int64_t done = 0;
    auto* in = static_cast<const char*>(Buffer);
    while (done < Count) {
        const ssize_t n =
            ::write(Handle, in + done, size_t(std::min<int64_t>(Count - done, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes also ends the loop, so it cannot spin.
        if (n <= 0) return done ? done : -1;
        done += n;
    }
    return done;
}

void FileClose(int Handle) {
    if (Handle >= 0) ::close(Handle);
}

bool FileExists(const QString& FileName) {
    struct stat st;
    const QByteArray path = QFile::encodeName(FileName);
    return !path.isEmpty() && ::stat(path.constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const QString& Name) {
    struct stat st;
    const QByteArray path = QFile::encodeName(Name);
    return !path.isEmpty() && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// --- handle and file streams -----------------------------------------------------------------

int64_t THandleStream::Read(void* Buffer, int64_t Count) {
    if (Count <= 0) return 0;
    const int64_t n = FileRead(handle_, Buffer, Count);
    // Errors become 0, which ReadBuffer then reports as a short read.
    return n < 0 ? 0 : n;
}

int64_t THandleStream::Write(const void* Buffer, int64_t Count) {
    if (Count <= 0) return 0;
    const int64_t n = FileWrite(handle_, Buffer, Count);
    return n < 0 ? 0 : n;
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    return FileSeek(handle_, Offset, Origin);
}

void THandleStream::SetSize(int64_t NewSize) {
    if (::ftruncate(handle_, off_t(NewSize)) != 0) throw EWriteError(resstr::SWriteError);
}

TFileStream::TFileStream(const QString& FileName, uint16_t Mode) : THandleStream(-1) {
    // fmCreate (0xFFFF) is not an open mode combined with a share mode; FileCreate truncates an
    // existing file and takes no lock.
    if (Mode == fmCreate) {
        handle_ = FileCreate(FileName);
        if (handle_ < 0) throw EFCreateError(Exception::Fmt(resstr::SFCreateError, {FileName}));
    } else {
        handle_ = FileOpen(FileName, Mode);
        if (handle_ < 0) throw EFOpenError(Exception::Fmt(resstr::SFOpenError, {FileName}));
    }
}

TFileStream::~TFileStream() {
    FileClose(handle_);
}
