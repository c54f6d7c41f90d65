#include "PlainText.h"

#include <uchardet/uchardet.h>

#include <QStringDecoder>
#include <algorithm>
#include <limits>

#include "WindowsText.h"

namespace text {
namespace {

// The detector reads this much of a file; its guess is settled long before.
constexpr qsizetype kDetectorSample = qsizetype(1) << 20;

bool IsValidUtf8(QByteArrayView bytes) {
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8.decode(bytes);  // the decoding runs when its result is taken
    return !utf8.hasError();
}

// UTF-16 without a mark. Text in any byte encoding has no zero bytes, UTF-16 text nearly
// always has them: the high byte of every Latin letter, space and line break. They fall on one
// side (odd offsets for little-endian), and the text then decodes without stray surrogates or
// control characters. Answers the decoder's name, or nothing.
QByteArray Utf16ByItsZeros(QByteArrayView bytes) {
    if (bytes.size() < 2 || bytes.size() % 2 || !bytes.contains('\0')) return {};
    qsizetype zerosAtEven = 0, zerosAtOdd = 0;
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        zerosAtEven += bytes[i] == 0;
        zerosAtOdd += bytes[i + 1] == 0;
    }
    // A code unit of CJK text has a zero low byte one time in 256: allow a few on the other side.
    const bool little = zerosAtOdd > 0 && zerosAtEven * 8 <= zerosAtOdd;
    const bool big = zerosAtEven > 0 && zerosAtOdd * 8 <= zerosAtEven;
    if (!little && !big) return {};
    const QByteArray name = little ? "UTF-16LE" : "UTF-16BE";
    QStringDecoder decoder(name.constData());
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) return {};
    qsizetype controls = 0;
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == 0) return {};  // a NUL code unit: binary data, not text
        const bool layout = u == '\t' || u == '\n' || u == '\r' || u == '\f';
        controls += (u < 0x20 && !layout) || (u >= 0x7F && u < 0xA0);
    }
    return controls * 100 <= text.size() ? name : QByteArray();
}

// The statistical detector's guess for the first megabyte, as a name our decoders know;
// nothing when it has none.
QByteArray GuessedCharset(QByteArrayView bytes) {
    uchardet_t detector = uchardet_new();
    if (!detector) return {};
    const QByteArrayView sample = bytes.first(std::min(bytes.size(), kDetectorSample));
    QByteArray name;
    if (uchardet_handle_data(detector, sample.data(), size_t(sample.size())) == 0) {
        uchardet_data_end(detector);
        name = QByteArray(uchardet_get_charset(detector)).toUpper();
    }
    uchardet_delete(detector);
    // The detector's names for the code pages whose Windows form is a superset of what it saw:
    // Latin-1 and ASCII text read as Windows-1252 keeps its curly quotes and euro signs.
    if (name.isEmpty() || name == "ASCII" || name == "ISO-8859-1" || name == "WINDOWS-1252")
        return {};
    if (name == "UHC" || name == "EUC-KR") return "windows-949";
    if (name == "SHIFT_JIS") return "windows-31j";
    if (!QStringDecoder(name.constData()).isValid()) return {};
    return name;
}

// The encoding of a file that has no byte-order mark and is neither UTF-16 nor valid UTF-8.
QByteArray LegacyEncoding(QByteArrayView bytes) {
    if (QByteArray guess = GuessedCharset(bytes); !guess.isEmpty()) return guess;
    return "windows-1252";
}

TextEncoding ByteOrderMark(QByteArrayView bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return {"UTF-8", 3};
    if (bytes.startsWith("\xFF\xFE")) return {"UTF-16LE", 2};
    if (bytes.startsWith("\xFE\xFF")) return {"UTF-16BE", 2};
    return {};
}

QString Decode(const QByteArray& name, QByteArrayView bytes) {
    QStringDecoder decoder(name.constData());
    return decoder.isValid() ? decoder.decode(bytes) : MakeDecoder(kWindowsCodePage).decode(bytes);
}

QString DecodeByContent(QByteArrayView bytes) {
    if (const TextEncoding mark = ByteOrderMark(bytes); mark.byteOrderMark)
        return Decode(mark.name, bytes.sliced(mark.byteOrderMark));
    // Latin text in UTF-16 is valid UTF-8 too (its zero bytes are NUL characters): it goes first.
    if (QByteArray utf16 = Utf16ByItsZeros(bytes); !utf16.isEmpty()) return Decode(utf16, bytes);
    // Most text is UTF-8: decoded once, and detected only when it is not.
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? Decode(LegacyEncoding(bytes), bytes) : text;
}

}  // namespace

TextEncoding DetectTextEncoding(QByteArrayView bytes) {
    if (TextEncoding mark = ByteOrderMark(bytes); mark.byteOrderMark) return mark;
    if (QByteArray utf16 = Utf16ByItsZeros(bytes); !utf16.isEmpty()) return {utf16, 0};
    if (IsValidUtf8(bytes)) return {"UTF-8", 0};
    return {LegacyEncoding(bytes), 0};
}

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
