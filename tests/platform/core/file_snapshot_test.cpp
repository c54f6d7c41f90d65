// tests/platform/core: the ground floor of the class library: file snapshots (here), the memory
// service and the streams.
//
// File snapshots hold the file's bytes, keep their changes to themselves, survive a file that
// shrinks, and leave a bus error elsewhere to end the process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FileSnapshot.h"

namespace {

constexpr size_t kPage = 4096;

// A file of random bytes in a folder of its own, with a handle open for reading.
class SnapshotFile {
  public:
    explicit SnapshotFile(size_t size) : bytes_(size) {
        std::mt19937 random{unsigned(size)};
        for (auto& b : bytes_) b = static_cast<unsigned char>(random());
        path_ = (dir_.path() + "/file.bin").toStdString();
        const int out = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(write(out, bytes_.data(), size), ssize_t(size));
        close(out);
        handle_ = open(path_.c_str(), O_RDONLY);
    }
    ~SnapshotFile() { close(handle_); }
    SnapshotFile(const SnapshotFile&) = delete;
    SnapshotFile& operator=(const SnapshotFile&) = delete;

    int handle() const { return handle_; }
    const std::vector<unsigned char>& bytes() const { return bytes_; }
    std::vector<unsigned char> OnDisk() const {
        std::vector<unsigned char> now(bytes_.size());
        const int in = open(path_.c_str(), O_RDONLY);
        EXPECT_EQ(pread(in, now.data(), now.size(), 0), ssize_t(now.size()));
        close(in);
        return now;
    }
    void Truncate(off_t size) const { EXPECT_EQ(truncate(path_.c_str(), size), 0); }
    void Overwrite(off_t at, unsigned char value) const {
        const int out = open(path_.c_str(), O_WRONLY);
        EXPECT_EQ(pwrite(out, &value, 1, at), 1);
        close(out);
    }

  private:
    QTemporaryDir dir_;
    std::string path_;
    std::vector<unsigned char> bytes_;
    int handle_ = -1;
};

// The snapshot releases itself, so that a failed expectation leaves no mapping behind.
struct Taken {
    unsigned char* data;
    explicit Taken(unsigned char* d) : data(d) {}
    ~Taken() { file_snapshot::Release(data); }
    Taken(const Taken&) = delete;
    Taken& operator=(const Taken&) = delete;
};

// A size that is not a whole number of pages, so that the last page is partly the file's.
constexpr size_t kSize = (size_t(5) << 20) + 123;

TEST(FileSnapshot, HoldsTheFileBytesWithAZeroedHeaderAndTail) {
    SnapshotFile file(kSize);
    Taken snap(file_snapshot::Take(file.handle(), kSize, 64));
    ASSERT_NE(snap.data, nullptr);
    EXPECT_TRUE(file_snapshot::Holds(snap.data));
    EXPECT_EQ(std::memcmp(snap.data, file.bytes().data(), kSize), 0);
    for (size_t i = 1; i <= 64; ++i) EXPECT_EQ(snap.data[-ptrdiff_t(i)], 0) << i;
    const size_t tail = (kSize + kPage - 1) / kPage * kPage;
    for (size_t i = kSize; i < tail; ++i) ASSERT_EQ(snap.data[i], 0) << i;
    file_snapshot::WaitUntilCopied(snap.data);
    EXPECT_EQ(std::memcmp(snap.data, file.bytes().data(), kSize), 0);
}

TEST(FileSnapshot, ChangesStayInTheCopyAndLaterWritesToTheFileDoNotShow) {
    SnapshotFile file(kSize);
    Taken snap(file_snapshot::Take(file.handle(), kSize, 0));
    ASSERT_NE(snap.data, nullptr);
    // Changed while the copy may still be running, at both ends of the file.
    const size_t changed[] = {0, kSize / 2, kSize - 1};
    for (size_t at : changed) snap.data[at] = static_cast<unsigned char>(~file.bytes()[at]);
    file_snapshot::WaitUntilCopied(snap.data);
    EXPECT_EQ(file.OnDisk(), file.bytes());

    file.Overwrite(kSize / 4, static_cast<unsigned char>(~file.bytes()[kSize / 4]));
    std::vector<unsigned char> expected = file.bytes();
    for (size_t at : changed) expected[at] = static_cast<unsigned char>(~expected[at]);
    EXPECT_EQ(std::memcmp(snap.data, expected.data(), kSize), 0);
}

// Pages copied before the file shrank keep their bytes; the others read as zeros, by the copier
// or by this thread's own accesses, whichever comes first. Nothing kills the process.
TEST(FileSnapshot, AFileThatShrinksLeavesZerosNotACrash) {
    const size_t size = size_t(64) << 20;
    SnapshotFile file(size);
    Taken snap(file_snapshot::Take(file.handle(), size, 0));
    ASSERT_NE(snap.data, nullptr);
    file.Truncate(0);
    // From the end backwards, where the copier has not been yet.
    for (size_t page = size / kPage; page-- > 0;) {
        const unsigned char* at = snap.data + page * kPage;
        const bool kept = std::memcmp(at, file.bytes().data() + page * kPage, kPage) == 0;
        const bool zero = at[0] == 0 && std::memcmp(at, at + 1, kPage - 1) == 0;
        ASSERT_TRUE(kept || zero) << "page " << page;
    }
    snap.data[size - 1] = 7;  // a page past the end can be written too
    file_snapshot::WaitUntilCopied(snap.data);
    EXPECT_EQ(snap.data[size - 1], 7);
    EXPECT_EQ(snap.data[size - 2], 0);
}

TEST(FileSnapshot, RefusesWhatCannotBeMappedAndIgnoresForeignReleases) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    EXPECT_EQ(file_snapshot::Take(pipeEnds[0], kSize, 0), nullptr);
    close(pipeEnds[0]);
    close(pipeEnds[1]);

    SnapshotFile file(kPage);
    EXPECT_EQ(file_snapshot::Take(file.handle(), 0, 0), nullptr);
    EXPECT_EQ(file_snapshot::Take(file.handle(), kPage, file_snapshot::kMaximumHeader + 1),
              nullptr);

    std::vector<unsigned char> heap(16);
    EXPECT_FALSE(file_snapshot::Holds(heap.data()));
    file_snapshot::Release(heap.data());  // not a snapshot: nothing happens
    file_snapshot::Release(nullptr);
}

TEST(FileSnapshot, ManySnapshotsAtOnceAllHoldTheirFiles) {
    std::vector<std::unique_ptr<SnapshotFile>> files;
    std::vector<std::unique_ptr<Taken>> snaps;
    for (int i = 0; i < 20; ++i) {
        files.push_back(std::make_unique<SnapshotFile>(kPage * 3 + size_t(i)));
        snaps.push_back(std::make_unique<Taken>(
            file_snapshot::Take(files.back()->handle(), files.back()->bytes().size(), 0)));
    }
    int taken = 0;
    for (size_t i = 0; i < snaps.size(); ++i) {
        if (!snaps[i]->data) continue;  // refused when too many are held: the caller reads
        ++taken;
        EXPECT_EQ(std::memcmp(snaps[i]->data, files[i]->bytes().data(), files[i]->bytes().size()),
                  0);
    }
    EXPECT_GE(taken, 8);
}

// A bus error elsewhere (here, a mapping of our own past the end of its file) still ends the
// process: snapshots mend only their own pages.
TEST(FileSnapshotDeathTest, ABusErrorOutsideSnapshotsStillEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SnapshotFile file(kSize);
    Taken snap(file_snapshot::Take(file.handle(), kSize, 0));  // the handler is in place
    ASSERT_NE(snap.data, nullptr);
    EXPECT_DEATH(
        {
            auto* other = static_cast<volatile unsigned char*>(
                mmap(nullptr, kPage * 2, PROT_READ, MAP_SHARED, file.handle(), 0));
            file.Truncate(0);
            (void)other[kPage];
        },
        "");
}

}  // namespace
