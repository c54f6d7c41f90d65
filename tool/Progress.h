// Progress of long work on standard error: shown only when standard error is a terminal that
// the output does not go to, and only once the work has run for a second, so that quick runs and
// scripts never see it.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>

namespace outil {

class Progress {
  public:
    // label: what is being done ("hex", "png"); total: units of work, 0 if unknown.
    Progress(QString label, uint64_t total);
    ~Progress();  // takes the line down
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // done units of total. Cheap enough to call for every chunk of work.
    void Update(uint64_t done);

  private:
    using Clock = std::chrono::steady_clock;
    QString label_;
    uint64_t total_;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point next_ = start_ + std::chrono::seconds(1);
};

}  // namespace outil
