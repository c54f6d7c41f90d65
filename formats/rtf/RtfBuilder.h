// The document builder: the one place the reader's units write the document through. It keeps
// the cursor, gathers text into runs of one format, starts and finishes paragraphs, inserts
// pictures, and counts what the document holds against the reader's limits.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringView>
#include <QTextCursor>
#include <algorithm>
#include <cstdint>

#include "RtfFormatting.h"
#include "RtfReader.h"
#include "WorkMeter.h"

class QTextDocument;

namespace rtf {

class DocumentBuilder {
  public:
    DocumentBuilder(QTextDocument* doc, const ReadLimits& limits, Formats& formats)
        : doc_(doc), limits_(limits), formats_(formats), cursor_(doc) {}

    QTextDocument* Document() const { return doc_; }
    QTextCursor& Cursor() { return cursor_; }
    Formats& Format() { return formats_; }

    // Whether the document went over a limit: the reader stops, keeping what it has.
    bool TooLong() const { return tooLong_; }
    // Counts characters shown (a paragraph mark, cell or picture counts one); false past the
    // limit.
    bool Counting(int64_t characters) {
        characters_ += characters;
        if (characters_ > limits_.maxCharacters) tooLong_ = true;
        return !tooLong_;
    }
    int64_t Characters() const { return characters_; }
    // Counts paragraphs and table cells the document is given; false past the limit. Each is
    // work for the work meter: a text document spends on a paragraph, even an empty one, about
    // what it spends on kWorkPerParagraph characters of text.
    static constexpr uint64_t kWorkPerParagraph = 512;
    bool AddParagraphs(int64_t count) {
        work_meter::Count(uint64_t(std::max<int64_t>(count, 0)) * kWorkPerParagraph);
        paragraphs_ += count;
        if (paragraphs_ > limits_.maxParagraphs) tooLong_ = true;
        return !tooLong_;
    }

    // A paragraph ended: the next content starts a new one.
    bool BreakPending() const { return pendingBreak_; }
    void SetBreakPending(bool pending) { pendingBreak_ = pending; }
    // Starts the paragraph a break left pending, if one did.
    void StartPendingParagraph();
    // Adds text to the paragraph the cursor is in (started), with the given formatting; a
    // paragraph of megabytes is shown as several, finished with para.
    void AppendText(QStringView text, const CharProps& chars, const ParaProps& para);
    // Inserts the text gathered so far.
    void FlushRun();
    // Gives the paragraph the cursor is in the paragraph formatting in force now, as RTF means
    // it: the properties at the paragraph mark are those of the whole paragraph.
    void FinishParagraph(const ParaProps& para, const CharProps& chars);
    // Inserts a picture, shown at size, at the cursor.
    void InsertImage(const QImage& image, QSize size);
    // The cursor's place in its block, as last known, no longer holds (cells were merged).
    void ForgetPlace() { known_ = {}; }

  private:
    void BreakDisplayLine(const ParaProps& para, const CharProps& chars);
    qsizetype PositionInBlock();
    bool KnowsPlace() const;

    QTextDocument* doc_;
    const ReadLimits& limits_;
    Formats& formats_;
    QTextCursor cursor_;
    bool tooLong_ = false;
    bool pendingBreak_ = false;
    int64_t characters_ = 0;
    int64_t paragraphs_ = 1;
    int pictureCount_ = 0;

    // Text waiting to be inserted, all of one format.
    QString run_;
    CharProps runProps_;
    // The cursor's place in its block as last known, with what made it true (PositionInBlock).
    struct KnownPlace {
        qsizetype inBlock = -1;
        int position = -1, blocks = -1;
    } known_;
};

}  // namespace rtf
