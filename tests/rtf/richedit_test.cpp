// The rich-text control on real files: RTF shown formatted, text files decoded, failures that
// leave the old text in place.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <algorithm>

#include "DocumentProbe.h"
#include "PlainText.h"
#include "RichEdit.h"
#include "TempFile.h"

namespace {

QString DataFile(const char* name) {
    return QString(MIRANDEL_TEST_DATA "/") + name;
}

int TableRows(const QTextDocument& doc) {
    int rows = 0;
    for (QTextTable* t : Tables(doc)) rows += t->rows();
    return rows;
}

TEST(RichEdit, SettingsOfTheRichTextView) {
    TRichEdit edit;
    EXPECT_EQ(edit.GetScrollBars(), ssBoth);
    EXPECT_EQ(edit.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(edit.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_FALSE(edit.GetWordWrap());
    EXPECT_EQ(edit.lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_FALSE(edit.GetReadOnly());
    EXPECT_FALSE(edit.GetPlainText());
    EXPECT_EQ(edit.GetMaxLength(), 0);
    EXPECT_EQ(edit.TextLimit(), TRichEdit::kDefaultMaxLength);
    EXPECT_EQ(edit.Lines->Count(), 0);
    edit.SetScrollBars(ssVertical);
    EXPECT_EQ(edit.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// Real RTF files: the text decodes with its accents, in every code page they use.
struct RtfFileCase {
    const char* file;
    QString expected;  // a piece of the text
};

class RichEditRtfFiles : public ::testing::TestWithParam<RtfFileCase> {};

TEST_P(RichEditRtfFiles, ShowTheirText) {
    TRichEdit edit;
    edit.Lines->LoadFromFile(DataFile(GetParam().file));
    const QString text = edit.document()->toPlainText();
    EXPECT_TRUE(text.contains(GetParam().expected)) << text.left(400).toStdString();
    EXPECT_FALSE(text.contains("\\par")) << "RTF shown as source";
}

const RtfFileCase kRtfFiles[] = {
    {"rtf/rtfwriter_la_dame_fr.rtf", u"Les lys du jardin sont flétris"_qs},
    {"rtf/lynkeos_fr_Changelog.rtf",
     u"pré-normalisation, utile pour le traitement des champs crépusculaires"_qs},
    {"rtf/gworkspace_recycler_maccp.rtf", u"The Recycler is part of the Dock."_qs},
    {"rtf/lo_cp950_chinese.rtf", u"一、"_qs},
    {"rtf/lo_tdf49073_unicode.rtf", u"鬼門(きもん)の方角(ほうがく)を"_qs},
    {"rtf/libdds_DLL_manual_tables.rtf", u"Calculate tables for all 5 ⋅ 4 = 20 combinations"_qs},
    {"rtf/lo_tdf112507_fr_tables.rtf", u"He heard quiet steps behind him."_qs},
};

INSTANTIATE_TEST_SUITE_P(Rtf, RichEditRtfFiles, ::testing::ValuesIn(kRtfFiles));

TEST(RichEdit, WordManualHasItsTablesAndLinks) {
    TRichEdit edit;
    edit.Lines->LoadFromFile(DataFile("rtf/libdds_DLL_manual_tables.rtf"));
    const QTextDocument& doc = *edit.document();
    // One row for each of the file's 204 \row marks (its 233 row definitions include the
    // repeated ones Word writes).
    EXPECT_EQ(TableRows(doc), 204);
    QTextCursor link = doc.find("https://github.com/dds-bridge/dds/releases");
    ASSERT_FALSE(link.isNull());
    EXPECT_TRUE(link.charFormat().isAnchor());
    // List bullets in Wingdings come out as Unicode bullets.
    EXPECT_TRUE(doc.toPlainText().contains(u"\u25AA\tSolve"_qs));
}

TEST(RichEdit, TableCellsOfALibreOfficeFile) {
    TRichEdit edit;
    edit.Lines->LoadFromFile(DataFile("rtf/lo_tdf112507_fr_tables.rtf"));
    const QString text = edit.document()->toPlainText();
    // The paragraph "C1" stands between two cells of one row; it stays in the row.
    EXPECT_EQ(TableRows(*edit.document()), 2);
    EXPECT_TRUE(text.startsWith("before table\n"));
    EXPECT_TRUE(text.endsWith("after table"));
}

TEST(RichEdit, DibPictureAppearsOnce) {
    TRichEdit edit;
    edit.Lines->LoadFromFile(DataFile("rtf/lo_tdf95707_dibitmap.rtf"));
    EXPECT_EQ(ImageCount(*edit.document()), 1);
}

// Text files: by byte-order mark, else UTF-8 when valid, else Windows-1252.
struct TextFileCase {
    const char* file;
    QString expected;
};

class RichEditTextFiles : public ::testing::TestWithParam<TextFileCase> {};

TEST_P(RichEditTextFiles, DecodeTheirText) {
    TRichEdit edit;
    edit.Lines->LoadFromFile(DataFile(GetParam().file));
    EXPECT_TRUE(edit.document()->toPlainText().contains(GetParam().expected));
    EXPECT_FALSE(edit.document()->toPlainText().contains(u'\r'));
}

const TextFileCase kTextFiles[] = {
    {"txt/qt_utf-8.txt", u"Γλώσσα: Ελληνικά"_qs},
    {"txt/qt_iso-8859-1.txt", u"Walter Moers: Die 13½ Leben des Käpt'n Blaubär"_qs},
    {"txt/lo_UTF16LE_BOM_crlf.txt", u"彼は背後にひそかな足音を聞いた。"_qs},
    {"txt/lo_UTF8_BOM_crlf.txt", u"彼は背後にひそかな足音を聞いた。"_qs},
};

INSTANTIATE_TEST_SUITE_P(Txt, RichEditTextFiles, ::testing::ValuesIn(kTextFiles));

TEST(RichEdit, LinesArePlainParagraphs) {
    QTemporaryDir dir;
    TRichEdit edit;
    edit.Lines->LoadFromFile(WriteTempFile(dir, "a.txt", "one\r\ntwo\r\n\r\nfour\r\n"));
    EXPECT_EQ(edit.Lines->Count(), 4);
    EXPECT_EQ(edit.Lines->Get(1), "two");
    EXPECT_EQ(edit.Lines->Get(2), "");
    EXPECT_EQ(edit.Lines->Get(9), "");
    // Windows-1252: bytes 0x80-0x9F are letters there, not control codes.
    edit.Lines->LoadFromFile(WriteTempFile(dir, "b.txt", "caf\xe9 \x80 \x9c"));
    EXPECT_EQ(edit.Lines->Get(0), u"café € œ"_qs);
}

TEST(RichEdit, PlainTextModeShowsRtfAsText) {
    TRichEdit edit;
    edit.SetPlainText(true);
    edit.Lines->LoadFromFile(DataFile("rtf/rtfwriter_la_dame_fr.rtf"));
    EXPECT_TRUE(edit.Lines->Get(0).startsWith("{\\rtf1"));
}

TEST(RichEdit, FileThatCannotBeOpenedLeavesTheTextAlone) {
    QTemporaryDir dir;
    TRichEdit edit;
    edit.Lines->LoadFromFile(WriteTempFile(dir, "a.txt", "kept"));
    const QString missing = dir.filePath("missing.rtf");
    try {
        edit.Lines->LoadFromFile(missing);
        FAIL() << "no error";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Impossible d'ouvrir le fichier " + missing);
    }
    EXPECT_EQ(edit.document()->toPlainText(), "kept");
}

TEST(RichEdit, DataOverTheLimitIsRefusedWhole) {
    QTemporaryDir dir;
    TRichEdit edit;
    edit.Lines->LoadFromFile(WriteTempFile(dir, "a.txt", "kept"));
    edit.SetMaxLength(10);
    for (const char* data : {"0123456789abcdef", "{\\rtf1 0123456789abcdef}"}) {
        try {
            edit.Lines->LoadFromFile(WriteTempFile(dir, "big", data));
            FAIL() << "no error for " << data;
        } catch (const EOutOfResources& e) {
            EXPECT_EQ(e.Message(), "Erreur au chargement de flux");
        }
        EXPECT_EQ(edit.document()->toPlainText(), "kept");
    }
    edit.SetMaxLength(0);
    edit.Lines->LoadFromFile(WriteTempFile(dir, "big", "0123456789abcdef"));
    EXPECT_EQ(edit.Lines->Get(0), "0123456789abcdef");
}

// A stream of a given size whose bytes all read as one letter, counting what is read from it.
class CountingStream : public TStream {
  public:
    CountingStream(int64_t size, QByteArray head) : size_(size), head_(std::move(head)) {}
    int64_t Read(void* buffer, int64_t count) override {
        count = std::clamp<int64_t>(size_ - position_, 0, count);
        auto* out = static_cast<char*>(buffer);
        for (int64_t i = 0; i < count; ++i, ++position_)
            out[i] = position_ < head_.size() ? head_[qsizetype(position_)] : 'a';
        read_ += count;
        return count;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        const int64_t base = origin == soFromBeginning ? 0
                             : origin == soFromEnd     ? size_
                                                       : position_;
        return position_ = std::clamp<int64_t>(base + offset, 0, size_);
    }
    int64_t GetSize() override { return size_; }
    int64_t BytesRead() const { return read_; }

  private:
    int64_t size_, position_ = 0, read_ = 0;
    QByteArray head_;
};

// Text that cannot fit the limit, whatever its encoding, is refused from its size before it is
// read; RTF is read, its markup and pictures being no measure of its text.
TEST(RichEdit, TextTooBigForTheLimitIsRefusedBeforeItIsRead) {
    struct Case {
        const char* head;
        int64_t maxLength;
        int64_t size;
        bool refusedFromSize;
    };
    const Case cases[] = {
        {"plain text", 0, 200'000'000, true}, {"\xEF\xBB\xBFwith a mark", 0, 200'000'000, true},
        {"plain text", 10, 34, true},  // ten characters take at most 3 x 10 + a 3-byte mark
        {"plain text", 10, 33, false},        {"{\\rtf1 ", 10, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        TRichEdit edit;
        edit.SetMaxLength(c.maxLength);
        CountingStream stream(c.size, c.head);
        EXPECT_THROW(edit.Lines->LoadFromStream(&stream), EOutOfResources);
        if (c.refusedFromSize)
            EXPECT_LE(stream.BytesRead(), 16);
        else
            EXPECT_EQ(stream.BytesRead(), c.size);
    }
}

// A line of megabytes is shown as lines of at most text::kMaxDisplayLine characters, cut after
// a space where there is one, with every character kept; in plain text and in RTF alike.
TEST(RichEdit, VeryLongLinesAreShownAsSeveralLines) {
    QTemporaryDir dir;
    QByteArray words;
    while (words.size() < 1'000'000) words += "lorem ipsum dolor sit amet ";
    const QByteArray solid(300'000, 'x');
    QByteArray runs, runsText;  // a line of many runs, each with its own format
    while (runsText.size() < 100'000)
        runs += "{\\b lorem }{\\i ipsum }dolor ", runsText += "lorem ipsum dolor ";
    struct Case {
        const char* name;
        QByteArray data;
        QString text;  // the line as the file has it
    };
    const Case cases[] = {
        {"words.txt", words, QString::fromLatin1(words)},
        {"solid.txt", solid, QString::fromLatin1(solid)},
        {"words.rtf", "{\\rtf1 " + words + "}", QString::fromLatin1(words)},
        {"solid.rtf", "{\\rtf1\\b " + solid + "}", QString::fromLatin1(solid)},
        {"runs.rtf", "{\\rtf1 " + runs + "}", QString::fromLatin1(runsText)},
        {"cell.rtf", "{\\rtf1\\trowd\\cellx4000\\intbl " + runs + "\\cell\\row}",
         QString::fromLatin1(runsText)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRichEdit edit;
        edit.Lines->LoadFromFile(WriteTempFile(dir, c.name, c.data));
        const QTextDocument& doc = *edit.document();
        int longest = 0;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            longest = std::max(longest, b.length() - 1);
        EXPECT_LE(longest, text::kMaxDisplayLine);
        EXPECT_GE(doc.blockCount(), c.text.size() / text::kMaxDisplayLine);
        EXPECT_EQ(doc.toPlainText().remove(u'\n'), c.text);
        if (c.data.startsWith("lorem")) {
            EXPECT_TRUE(edit.Lines->Get(0).endsWith(u' '));
        }
    }
}

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the bytes allocated and not yet freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes();

// Laid out as one block, a line costs some forty bytes of memory per byte of file; broken
// into display lines, a few. Counted with the sanitizer's allocator, after a full layout.
TEST(RichEdit, OneLongLineIsLaidOutInMemoryInProportionToItsSize) {
    QTemporaryDir dir;
    QByteArray words;
    while (words.size() < 512 * 1024) words += "lorem ipsum dolor sit amet ";
    for (const QByteArray& data : {words, "{\\rtf1 " + words + "}"}) {
        const QString path = WriteTempFile(dir, data.startsWith('{') ? "a.rtf" : "a.txt", data);
        const size_t before = __sanitizer_get_current_allocated_bytes();
        TRichEdit edit;
        edit.resize(400, 300);
        edit.Lines->LoadFromFile(path);
        edit.document()->documentLayout()->documentSize();
        const auto kept = int64_t(__sanitizer_get_current_allocated_bytes()) - int64_t(before);
        EXPECT_LT(kept, 12 * data.size() + 4'000'000) << data.left(8).toStdString();
    }
}
#endif

TEST(RichEdit, HostileRtfEndsWithTheTextItCouldRead) {
    QTemporaryDir dir;
    TRichEdit edit;
    QByteArray deep = "{\\rtf1 start" + QByteArray(100000, '{') + "x\\bin999999999 ";
    edit.Lines->LoadFromFile(WriteTempFile(dir, "deep.rtf", deep));
    EXPECT_EQ(edit.Lines->Get(0), "start");
    // The new document is the control's own and replaces the old one each time.
    edit.Lines->LoadFromFile(WriteTempFile(dir, "b.rtf", "{\\rtf1 \\b second}"));
    EXPECT_EQ(edit.document()->parent(), &edit);
    EXPECT_EQ(edit.Lines->GetText(), "second\n");
}

}  // namespace
