#include "PlainText.h"

#include <QStringDecoder>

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
