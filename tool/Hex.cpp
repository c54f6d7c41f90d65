// The hex command: the lines of the hex view, formatted by the view's own line formatter, from
// the file read in fixed chunks, so that memory stays the same whatever the file's size.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "Cli.h"
#include "Commands.h"
#include "HexLines.h"
#include "Progress.h"
#include "Streams.h"

namespace outil {

namespace {
constexpr uint64_t kLine = hexdump::kBytesPerLine;
// Large enough that system calls cost nothing beside the formatting, small enough to stay in the
// second-level cache with its output.
constexpr size_t kChunk = size_t(256) << 10;
constexpr size_t kLineRoom = hexdump::kMaxLineLength + hexdump::kLineBreak;

FileError CannotRead(const QString& path) {
    return SystemError(path, kCannotRead, errno);
}

// Reads until buf is full or the file ends; answers the bytes read.
size_t ReadFull(int fd, unsigned char* buf, size_t size, const QString& path) {
    const int64_t got = FileRead(fd, buf, int64_t(size));
    if (got < 0) throw CannotRead(path);
    return size_t(got);
}

// Moves to byte `offset`: a seek where the file allows it, reading otherwise (pipes).
bool SkipTo(int fd, uint64_t offset, unsigned char* scratch, const QString& path) {
    if (offset == 0) return true;
    if (lseek(fd, off_t(offset), SEEK_SET) >= 0) return true;
    for (uint64_t left = offset; left > 0;) {
        const size_t n = ReadFull(fd, scratch, size_t(std::min<uint64_t>(left, kChunk)), path);
        if (n == 0) return false;
        left -= n;
    }
    return true;
}

struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};
}  // namespace

int Hex(const QStringList& words) {
    const Arguments args(words, {"--debut", "--longueur"}, {});
    args.ExpectOperands(1);
    const QString path = args.Operands()[0];
    const uint64_t start = args.Has("--debut") ? ParseCount(*args.Value("--debut"), "--debut") : 0;
    const uint64_t length =
        args.Has("--longueur") ? ParseCount(*args.Value("--longueur"), "--longueur") : UINT64_MAX;

    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw CannotRead(path);
    const FileCloser closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0) throw CannotRead(path);
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        throw CannotRead(path);
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    // Whole lines of the view: from the line holding the first byte asked for to the line holding
    // the last one.
    const uint64_t firstLine = start / kLine;
    const uint64_t end = length > UINT64_MAX - start ? UINT64_MAX : start + length;
    const uint64_t lineEnd = length == 0 ? 0 : (end / kLine + (end % kLine != 0));
    const uint64_t from = firstLine * kLine;
    const uint64_t to = lineEnd > UINT64_MAX / kLine ? UINT64_MAX : lineEnd * kLine;
    if (to <= from) return kSuccess;

    const std::unique_ptr<unsigned char[]> in(new unsigned char[kChunk]);
    const std::unique_ptr<char[]> out(new char[kChunk / kLine * kLineRoom]);
    if (!SkipTo(fd, from, in.get(), path)) return kSuccess;
    const uint64_t fileBytes = S_ISREG(st.st_mode) && uint64_t(st.st_size) > from
                                   ? std::min<uint64_t>(uint64_t(st.st_size), to) - from
                                   : 0;
    Progress progress(QStringLiteral("hex"), fileBytes);
    for (uint64_t at = from; at < to;) {
        const size_t want = size_t(std::min<uint64_t>(to - at, kChunk));
        const size_t got = ReadFull(fd, in.get(), want, path);
        if (got == 0) break;
        WriteOut(
            std::string_view(out.get(), hexdump::FormatText(at / kLine, in.get(), got, out.get())));
        at += got;
        progress.Update(at - from);
        if (got < want) break;
    }
    return kSuccess;
}

}  // namespace outil
