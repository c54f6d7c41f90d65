// platform/text: text as files and documents encode it. Plain-text files of any origin
// decoded for the rich-text control (here); Windows character sets, code pages and symbol fonts
// (WindowsText.h), the one place where the RTF reader and the metafile player decode them.
//
// Text files of any origin turned into Unicode for the rich-text control, and the rule that
// keeps very long lines from being laid out as one block.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdint>

namespace text {

// How a text file is encoded, as DecodePlainText reads it.
struct TextEncoding {
    QByteArray name;  // the decoder's name: "UTF-8", "UTF-16LE", "Shift_JIS", "windows-1252"...
    int byteOrderMark = 0;  // the bytes of the byte-order mark the file starts with; 0 for none
};

// The encoding of a text file, found the way desktop editors find it: by its byte-order mark
// when it has one (UTF-8, UTF-16 LE or BE); else UTF-16 without a mark when its zero bytes and
// code units say so; else UTF-8 when every byte sequence is valid UTF-8; else the statistical
// guess of the charset detector (Shift-JIS, EUC-JP, GB18030, Big5, EUC-KR, KOI8-R, the Windows
// and ISO code pages...) over the file's first megabyte; Windows-1252, the program's code page,
// where the guess is Latin-1 or plain ASCII (its superset) or nothing the decoders know.
TextEncoding DetectTextEncoding(QByteArrayView bytes);

// Decodes a text file in the encoding DetectTextEncoding finds. Line breaks (CR LF, LF or CR)
// become "\n".
QString DecodePlainText(const QByteArray& bytes);

// The size of the largest text file that may decode to at most maxCharacters UTF-16
// characters: no encoding read here spends more than three bytes on one (a UTF-8 sequence;
// four-byte sequences of UTF-8 and GB18030 make two), plus a byte-order mark. A bigger file can be
// refused from its size, before it is read.
int64_t MostBytesFor(int64_t maxCharacters);

// Lines are laid out, shaped and kept as one block each: a single line of megabytes costs
// gigabytes and minutes. Longer lines are shown as several display lines of at most this many
// characters; the text itself is unchanged, but the view breaks it.
inline constexpr qsizetype kMaxDisplayLine = 4096;

// Length of the first display line of a line longer than max: up to the last space within
// max characters when there is one in its second half, else max characters, never between
// the two halves of a surrogate pair. The whole line when it is not longer than max.
qsizetype DisplayLineLength(QStringView line, qsizetype max = kMaxDisplayLine);

// The text with every line longer than max broken into display lines ("\n" between them).
QString WithDisplayLines(const QString& text, qsizetype max = kMaxDisplayLine);

}  // namespace text
