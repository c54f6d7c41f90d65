// rtf::ReadRtf, what TRichEdit reads its documents with, on arbitrary bytes: every input must
// end in a document (whole, partial or untouched), never a crash, an out-of-buffer access, a
// hang or more memory than its size allows; the document's pictures must not depend on memory
// the reader never wrote.
// Seeds: tests/data/rtf.
#include <QTextDocument>
#include <cstddef>
#include <cstdint>

#include "RtfReader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::EnsureApplication("fuzz_rtf");
    fuzz::Check(readcheck::ReadTwice(size,
                                     [&]() -> std::optional<QByteArray> {
                                         QTextDocument document;
                                         rtf::ReadRtf(reinterpret_cast<const char*>(data), size,
                                                      &document);
                                         return readcheck::PicturePixels(document);
                                     }),
                size);
    return 0;
}
