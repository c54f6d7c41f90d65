// formats/rtf: RTF documents read into a Qt text document. RtfUnit.cpp hands the reader to the
// rich-text control at start-up. The reader is split by what a reader of the code looks for:
//   RtfReader      the token loop, group states, destinations and the dispatch of control
//                  words to the units below; decoding text in the code page in force
//   RtfTokenizer   bytes into groups, control words, text, hex and binary data
//   RtfKeywords    the control words the reader acts on, by name
//   RtfFormatting  character and paragraph state, the colour table, the Qt formats made of them
//   RtfFonts       the font table and the faces its fonts are drawn with
//   RtfTables      row definitions and the tables, nested ones included, filled cell by cell
//   RtfPictures    pictures and shapes: a \pict group read, its bytes decoded (metafiles are
//                  played by formats/metafile)
//   RtfShapes      shapes without text (\shp, \do): what they are and their pictures drawn
//   RtfFrames      positioned paragraphs and text boxes in frames of the text document
//   RtfFields      field codes and what they show besides their saved result
//   RtfNotes       page headers in a view without pages
//   RtfBuilder     the document builder every unit writes the document through
//
// Our RTF reader: turns the bytes of an RTF file into a QTextDocument with its fonts, colours,
// paragraph layout, tables, links and pictures.
//
// It is built for files as they come: it never recurses on the input's nesting, tolerates
// unbalanced braces, skips what it does not know, and keeps every size it allocates for under a
// limit, so that hostile input ends quickly with the text it could read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <QString>

class QTextDocument;

namespace rtf {

// Limits on what one document may make the reader build.
struct ReadLimits {
    // Characters of text, each paragraph mark, table cell and picture counting as one.
    int64_t maxCharacters = 32 * 1024 * 1024;
    // Paragraphs and table cells together; a QTextDocument spends a few hundred bytes on each.
    int64_t maxParagraphs = 1024 * 1024;
    // Decoded bytes of one picture and pixels of one picture, and pixels of all of them.
    int64_t maxPictureBytes = 64 * 1024 * 1024;
    int64_t maxPicturePixels = 64 * 1024 * 1024;
    int64_t maxTotalPixels = 256 * 1024 * 1024;
};

// Nesting of groups kept with their own formatting state. Deeper groups are skipped whole:
// no writer nests that far, and the state stack stays small whatever the input.
inline constexpr int kMaxGroupDepth = 512;
// Nesting of tables (\itap); Word itself stops far below this.
inline constexpr int kMaxTableNesting = 16;
// Columns of one table and cells of one row definition.
inline constexpr int kMaxTableColumns = 128;

// Text the reader adds as a phonetic guide (ruby) after its base carries this format property
// (true): it is an annotation of the text before it, not part of the text.
inline constexpr int kRubyProperty = 0x100000 + 1;  // QTextFormat::UserProperty + 1

enum class ReadResult {
    Read,     // the document holds what the data describes
    NotRtf,   // the data does not start like RTF; the document is untouched
    TooLong,  // the text went over ReadLimits; the document holds a partial read
};

// Whether the data starts as an RTF stream does ("{\rtf").
bool IsRtf(const char* data, size_t size);

// Replaces the content of doc with the document the RTF data describes.
ReadResult ReadRtf(const char* data, size_t size, QTextDocument* doc,
                   const ReadLimits& limits = ReadLimits());

// An entry of a document's font table as the reader takes it: the name without the hidden data
// (PANOSE numbers, alternative names) that writers keep beside it.
struct FontTableEntry {
    int32_t number = 0;
    int charset = -1;  // \fcharset, -1 when not given
    QString name;
};

// The font table of an RTF document, in the order it declares its fonts; empty for data that
// is not RTF. Reading stops where the document's text begins.
std::vector<FontTableEntry> ReadFontTable(const char* data, size_t size);

}  // namespace rtf
