// Text files of any origin turned into Unicode for the rich-text control.
#pragma once

#include <QByteArray>
#include <QString>

namespace text {

// Decodes a text file: by its byte-order mark when it has one (UTF-8, UTF-16 LE or BE), else
// as UTF-8 when every byte sequence is valid UTF-8, else as Windows-1252, the program's code
// page, which gives a character for every byte. Line breaks (CR LF, LF or CR) become "\n".
QString DecodePlainText(const QByteArray& bytes);

}  // namespace text
