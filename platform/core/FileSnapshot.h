// Private copies of large files that can be used the moment they are asked for.
//
// Reading a large file into fresh memory costs far more in page faults than the copy itself (0.5
// to 14 s per GiB, see bench/hexview.cpp). A snapshot maps the file copy-on-write instead, so its
// bytes can be read and changed as soon as it is taken, and a background thread then turns every
// page into private memory, the way a read would have, so that what the holder sees stops depending
// on the file within about the time that read would have taken. Changes go to the private copy,
// never to the file. Measured on a file of 1 GiB: the view shows it 0.03 s after the open and
// the copy is complete after 1.6 s, where a read into a prefaulted array took 7.7 s before the
// first paint; at 64 MiB both take under a tenth of a second.
//
// A file that shrinks before its pages are copied must not kill the process with SIGBUS: pages
// past its new end read as zeros, like the bytes a short read leaves unfilled.
#pragma once

#include <cstddef>

namespace file_snapshot {
// Below this a plain read costs less than mapping and a thread.
inline constexpr size_t kMinimumSize = size_t(4) << 20;
// What may precede the file's bytes (see Take).
inline constexpr size_t kMaximumHeader = 4096;

// Maps the first `size` bytes of the open file `handle`, preceded by `header` bytes (at most
// kMaximumHeader) of zeroed private memory, and answers the address of the first file byte. Null
// when the file cannot be mapped this way (not a regular file, a kernel without the needed calls,
// too many snapshots at once); the caller then reads it.
unsigned char* Take(int handle, size_t size, size_t header) noexcept;
// Stops the copying and unmaps. `data` is what Take answered.
void Release(unsigned char* data) noexcept;
// Answers whether `data` is what Take answered and has not been released.
bool Holds(const unsigned char* data) noexcept;
// Waits until every page is private, for tests and benchmarks.
void WaitUntilCopied(const unsigned char* data) noexcept;
}  // namespace file_snapshot
