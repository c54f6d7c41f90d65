// rtf::ReadRtf, what TRichEdit reads its documents with, on arbitrary bytes: every input must
// end in a document (whole, partial or untouched), never a crash, an out-of-buffer access, a
// hang or a huge allocation.
// Seeds: tests/data/rtf.
#include <QTextDocument>
#include <cstddef>
#include <cstdint>

#include "RtfReader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzApplication("fuzz_rtf");
    QTextDocument document;
    rtf::ReadRtf(reinterpret_cast<const char*>(data), size, &document);
    return 0;
}
