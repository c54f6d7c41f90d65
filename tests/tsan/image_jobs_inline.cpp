// tests/tsan: what scripts/check-threads adds to the test programs it runs under
// ThreadSanitizer; not a test program of its own.
//
// Preloaded into the programs that scripts/check-threads runs under ThreadSanitizer: Qt's image
// code (smooth scaling, format conversion) then does its work on the thread that asked for it
// instead of splitting it into jobs on Qt's thread pool.
//
// Qt is not built with the sanitizer, and its pool hands each job to a pool thread through a
// QMutex and waits for it with a QSemaphore, both futex-based and invisible to the sanitizer:
// every job's memory (allocated by the asking thread, freed by the pool thread) and the pool's
// own queue, shared by its threads, look unordered, and most of those frames carry no exported
// name that a suppression could match. Nothing of this program runs on Qt's pool.
//
// The image code asks the pool whether the current thread is one of its own, and if so runs the
// whole job in place rather than wait on its own pool; answering yes takes that path, which Qt
// itself uses, and gives the same pixels.
#include <QThreadPool>

bool QThreadPool::contains(const QThread*) const {
    return true;
}
