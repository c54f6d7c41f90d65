// Processor-specific fast paths and their plain twins.
//
// Code that uses an instruction set beyond the baseline (SSSE3 shuffles on x86-64, say) compiles
// it only behind an architecture check and always keeps a plain twin that computes the same thing
// in portable C++. The plain twin is what other processors run; this switch lets the tests (and a
// benchmark) force it on a processor that has the fast path, so that both are checked against the
// same cases.
#pragma once

namespace fast_paths {
// False while the plain twins are forced. A fast path runs only where this is true and the
// processor has what it needs.
bool Allowed() noexcept;
// Forces the plain twins (true) or lets the fast paths run again (false).
void ForcePlain(bool plain) noexcept;

// Forces the plain twins while it lives, then restores the previous choice.
class PlainScope {
  public:
    explicit PlainScope(bool plain = true) : previous_(!Allowed()) { ForcePlain(plain); }
    ~PlainScope() { ForcePlain(previous_); }
    PlainScope(const PlainScope&) = delete;
    PlainScope& operator=(const PlainScope&) = delete;

  private:
    bool previous_;
};
}  // namespace fast_paths
