// Unit start-up: hands our RTF reader to the rich-text control, which knows no format itself.
#include <QByteArray>

#include "RichEdit.h"
#include "RtfReader.h"

namespace {

TRtfLoadResult LoadRtf(const QByteArray& data, QTextDocument* document, int64_t maxCharacters) {
    if (!rtf::IsRtf(data.constData(), size_t(data.size()))) return TRtfLoadResult::NotRtf;
    rtf::ReadLimits limits;
    limits.maxCharacters = maxCharacters;
    return rtf::ReadRtf(data.constData(), size_t(data.size()), document, limits) ==
                   rtf::ReadResult::Read
               ? TRtfLoadResult::Read
               : TRtfLoadResult::Refused;
}

}  // namespace

extern "C" {
int mirandel_unit_rtf = 0;
}
namespace {
const bool registered = [] {
    TRichEdit::RegisterRtfLoader(LoadRtf, rtf::IsRtf);
    return true;
}();
}  // namespace
