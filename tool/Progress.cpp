/*
 * Keeps a progress line on standard error, rewritten in place after a carriage return at most
 * every 200 ms once the first second has passed, and erased by the destructor if it was ever
 * drawn.
 */
#include "Progress.h"

#include <unistd.h>

#include "Cli.h"

namespace outil {

namespace {
// Output on the same terminal would be garbled by a progress line between its lines.
bool ProgressWanted() {
    if (!isatty(STDERR_FILENO)) return false;
    if (!isatty(STDOUT_FILENO)) return true;
    const char* out = ttyname(STDOUT_FILENO);
    const QString outName = out ? QString::fromLocal8Bit(out) : QString();
    const char* err = ttyname(STDERR_FILENO);
    // With both streams on terminals, progress is shown only when they are different terminals, or
    // when the name of standard error's terminal cannot be found.
    return !err || outName != QString::fromLocal8Bit(err);
}
}  // namespace

Progress::Progress(QString label, uint64_t total)
    : label_(std::move(label)), total_(total), enabled_(ProgressWanted()) {}

Progress::~Progress() {
    if (shown_) WriteErr(QStringLiteral("\r\033[K"));
}

void Progress::Update(uint64_t done) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    if (now < next_) return;
    next_ = now + std::chrono::milliseconds(200);
    shown_ = true;
    if (total_ > 0)
        WriteErr(QStringLiteral("\r%1 : %2 %").arg(label_).arg(done * 100 / total_));
    else
        WriteErr(QStringLiteral("\r%1 : %2").arg(label_).arg(done));
}

}  // namespace outil
