/*
 * Builds error messages from format texts, raises the library's abort and out-of-memory errors,
 * and computes a rounded multiply-then-divide in 64 bits.
 */
#include "SysUtils.h"

#include <cstdlib>

QString Exception::Fmt(const char* format, std::initializer_list<QString> args) {
    QString out;
    auto arg = args.begin();
    for (const char* p = format; *p; ++p) {
        // A placeholder with no argument left is copied as plain text; %d takes an already
        // formatted string, just as %s does.
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'd') && arg != args.end()) {
            out += *arg++;
            ++p;
        } else {
            // Format texts are UTF-8; collect a whole UTF-8 sequence before converting.
            const char* start = p;
            while (p[1] && (static_cast<unsigned char>(p[1]) & 0xC0) == 0x80) ++p;
            out += QString::fromUtf8(start, int(p - start + 1));
        }
    }
    return out;
}

void Abort() {
    throw EAbort();
}

void OutOfMemoryError() {
    throw EOutOfMemory(resstr::SOutOfMemory);
}

int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const int64_t product = int64_t(a) * int64_t(b);
    const int64_t half = std::llabs(int64_t(c)) / 2;
    const bool negative = (product < 0) != (c < 0);
    // Rounds the magnitude, then applies the sign: 7*1/2 gives (7+1)/2 = 4, and -7*1/2 gives -4.
    const int64_t magnitude = (std::llabs(product) + half) / std::llabs(int64_t(c));
    return int(negative ? -magnitude : magnitude);
}
