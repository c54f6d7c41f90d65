// The rich-text control: a QTextEdit that loads RTF files formatted (through our own reader) and
// any other file as plain text.
//
// Text limit: with MaxLength at 0 the control loads at most kDefaultMaxLength characters
// (32 Mi, each paragraph mark, table cell and picture counting as one character) and files of
// at most kMaxLoadBytes bytes; MaxLength above 0 sets a limit of its own. Data over the limit
// is refused whole with the load error, so the control never shows a silently cut text; a text
// file too big to fit is refused from its size, before it is read. The limit applies to what
// the control loads; typing is not limited.
//
// Lines longer than text::kMaxDisplayLine characters are shown broken into several lines: a
// single line of megabytes would otherwise be laid out as one block, at a cost of gigabytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTextEdit>
#include <cstdint>

#include "Classes.h"
#include "CustomMemo.h"  // TScrollStyle
#include "Streams.h"

class QTextDocument;
class TRichEdit;

// What an RTF reader made of some data.
enum class TRtfLoadResult {
    NotRtf,   // the data does not start as RTF: the control shows it as plain text
    Read,     // the document holds the text
    Refused,  // RTF the control cannot take (over the text limit): the load fails
};
// Reads RTF data into a fresh document, with at most MaxCharacters characters of text.
using TRtfLoader = TRtfLoadResult (*)(const QByteArray& Data, QTextDocument* Document,
                                      int64_t MaxCharacters);
// Whether data that starts with these bytes is RTF (the loader will read it).
using TRtfSignature = bool (*)(const char* Head, size_t Size);

// The lines of a rich-text control, as the class library's line list offers them. A line is a
// paragraph (the control does not wrap); each table cell is a paragraph of its own.
class TRichEditStrings {
  public:
    explicit TRichEditStrings(TRichEdit& edit) : edit_(edit) {}

    // Opens the file for reading, denying writers; a file that cannot be opened raises
    // EFOpenError "Impossible d'ouvrir le fichier %s" and leaves the text as it was.
    void LoadFromFile(const QString& FileName);
    // Reads the stream from its position to its end: RTF when the data starts as RTF, else
    // plain text. Data the control cannot take raises EOutOfResources "Erreur au chargement de
    // flux" and leaves the text as it was.
    void LoadFromStream(TStream* Stream);

    int Count() const;
    QString Get(int Index) const;  // empty for a line that does not exist
    QString GetText() const;       // the whole text, lines ended by "\n"
    void Add(const QString& S);
    void Clear();

  private:
    TRichEdit& edit_;
};

class TRichEdit : public QTextEdit, public TObject {
    Q_OBJECT

  public:
    static constexpr int64_t kDefaultMaxLength = int64_t(32) * 1024 * 1024;
    static constexpr int64_t kMaxLoadBytes = int64_t(1) << 30;

    explicit TRichEdit(QWidget* Parent = nullptr);
    ~TRichEdit() override;

    TRichEditStrings* const Lines;

    TScrollStyle GetScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle Value);
    bool GetWordWrap() const { return wordWrap_; }
    void SetWordWrap(bool Value);
    bool GetReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool Value) { setReadOnly(Value); }
    // With PlainText on, every file loads as plain text, RTF included.
    bool GetPlainText() const { return plainText_; }
    void SetPlainText(bool Value) { plainText_ = Value; }
    int64_t GetMaxLength() const { return maxLength_; }
    void SetMaxLength(int64_t Value) { maxLength_ = Value < 0 ? 0 : Value; }
    // The limit in force: MaxLength, or kDefaultMaxLength while MaxLength is 0.
    int64_t TextLimit() const { return maxLength_ > 0 ? maxLength_ : kDefaultMaxLength; }

    // Replaces the text with what the data describes, or raises the load error.
    void LoadData(const QByteArray& Data);

    // The control knows no file format of its own: the RTF unit hands it its reader at
    // start-up. Without one, every file loads as plain text.
    static void RegisterRtfLoader(TRtfLoader Loader, TRtfSignature Signature);

    // The most bytes a file may have to be loaded, judged from its first bytes: RTF carries
    // pictures and markup, so its limit is kMaxLoadBytes; plain text that is sure to decode to
    // more characters than TextLimit() is refused before it is read.
    int64_t MaxLoadBytes(const char* Head, size_t Size) const;

  protected:
    // Ctrl+Tab moves the focus on, and a frame shows the focus, as in the memo (CustomMemo.h).
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

  private:
    TScrollStyle scrollBars_ = ssBoth;
    bool wordWrap_ = false;
    bool plainText_ = false;
    int64_t maxLength_ = 0;
};
