#include "PlainText.h"

#include <QStringDecoder>
#include <algorithm>
#include <limits>

#include "WindowsText.h"

namespace text {
namespace {

QString Decode(QStringDecoder decoder, QByteArrayView bytes) {
    return decoder.decode(bytes);
}

QString DecodeByContent(QByteArrayView bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return Decode(QStringDecoder(QStringConverter::Utf8), bytes.sliced(3));
    if (bytes.startsWith("\xFF\xFE"))
        return Decode(QStringDecoder(QStringConverter::Utf16LE), bytes.sliced(2));
    if (bytes.startsWith("\xFE\xFF"))
        return Decode(QStringDecoder(QStringConverter::Utf16BE), bytes.sliced(2));
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    return Decode(MakeDecoder(kWindowsCodePage), bytes);
}

}  // namespace

QString DecodePlainText(const QByteArray& bytes) {
    QString text = DecodeByContent(bytes);
    if (text.contains(u'\r')) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
    }
    return text;
}

}  // namespace text

namespace text {

int64_t MostBytesFor(int64_t maxCharacters) {
    constexpr int64_t kMaxBytesPerCharacter = 3, kLongestByteOrderMark = 3;
    constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();
    if (maxCharacters >= (kNoLimit - kLongestByteOrderMark) / kMaxBytesPerCharacter)
        return kNoLimit;
    return std::max<int64_t>(maxCharacters, 0) * kMaxBytesPerCharacter + kLongestByteOrderMark;
}

qsizetype DisplayLineLength(QStringView line, qsizetype max) {
    if (line.size() <= max) return line.size();
    if (max <= 0) return 0;
    for (qsizetype i = max; i > max / 2; --i)
        if (line[i - 1] == u' ') return i;
    return max > 1 && QChar::isHighSurrogate(line[max - 1].unicode()) ? max - 1 : max;
}

QString WithDisplayLines(const QString& text, qsizetype max) {
    QString out;
    qsizetype lineStart = 0;
    bool changed = false;
    while (lineStart <= text.size()) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0) lineEnd = text.size();
        QStringView line = QStringView(text).sliced(lineStart, lineEnd - lineStart);
        if (line.size() > max) {
            if (!changed) {
                out.reserve(text.size() + text.size() / max + 1);
                out += QStringView(text).left(lineStart);
                changed = true;
            }
            while (line.size() > max) {
                const qsizetype piece = DisplayLineLength(line, max);
                out += line.left(piece);
                out += u'\n';
                line = line.sliced(piece);
            }
        }
        if (changed) {
            out += line;
            if (lineEnd < text.size()) out += u'\n';
        }
        lineStart = lineEnd + 1;
    }
    return changed ? out : text;
}

}  // namespace text
