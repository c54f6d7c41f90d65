// What a piece of code writes on the standard error, libraries' own writes to the file
// descriptor included: fd 2 goes to a temporary file while the object lives.
#pragma once

#include <unistd.h>

#include <QByteArray>
#include <QTemporaryFile>
#include <cstdio>

class CaughtStderr {
  public:
    CaughtStderr() {
        if (!file_.open()) return;
        std::fflush(stderr);
        saved_ = dup(2);
        dup2(file_.handle(), 2);
    }
    ~CaughtStderr() { Restore(); }
    CaughtStderr(const CaughtStderr&) = delete;
    CaughtStderr& operator=(const CaughtStderr&) = delete;

    // Everything written so far; the standard error goes back where it was.
    QByteArray Text() {
        Restore();
        file_.seek(0);
        return file_.readAll();
    }

  private:
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};
