// The rich-text control on real files: RTF shown formatted, text files decoded, failures that
// leave the old text in place.
#include <gtest/gtest.h>

#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include "DocumentProbe.h"
#include "RichEdit.h"

namespace {

QString DataFile(const char* name) {
    return QString(MIRANDEL_TEST_DATA "/") + name;
}

int TableRows(const QTextDocument& doc) {
    int rows = 0;
    for (QTextTable* t : Tables(doc)) rows += t->rows();
    return rows;
}

QString WriteFile(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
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
    {"rtf/lo_tdf49073_unicode.rtf", u"のをする。"_qs},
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
    edit.Lines->LoadFromFile(WriteFile(dir, "a.txt", "one\r\ntwo\r\n\r\nfour\r\n"));
    EXPECT_EQ(edit.Lines->Count(), 4);
    EXPECT_EQ(edit.Lines->Get(1), "two");
    EXPECT_EQ(edit.Lines->Get(2), "");
    EXPECT_EQ(edit.Lines->Get(9), "");
    // Windows-1252: bytes 0x80-0x9F are letters there, not control codes.
    edit.Lines->LoadFromFile(WriteFile(dir, "b.txt", "caf\xe9 \x80 \x9c"));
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
    edit.Lines->LoadFromFile(WriteFile(dir, "a.txt", "kept"));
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
    edit.Lines->LoadFromFile(WriteFile(dir, "a.txt", "kept"));
    edit.SetMaxLength(10);
    for (const char* data : {"0123456789abcdef", "{\\rtf1 0123456789abcdef}"}) {
        try {
            edit.Lines->LoadFromFile(WriteFile(dir, "big", data));
            FAIL() << "no error for " << data;
        } catch (const EOutOfResources& e) {
            EXPECT_EQ(e.Message(), "Erreur au chargement de flux");
        }
        EXPECT_EQ(edit.document()->toPlainText(), "kept");
    }
    edit.SetMaxLength(0);
    edit.Lines->LoadFromFile(WriteFile(dir, "big", "0123456789abcdef"));
    EXPECT_EQ(edit.Lines->Get(0), "0123456789abcdef");
}

TEST(RichEdit, HostileRtfEndsWithTheTextItCouldRead) {
    QTemporaryDir dir;
    TRichEdit edit;
    QByteArray deep = "{\\rtf1 start" + QByteArray(100000, '{') + "x\\bin999999999 ";
    edit.Lines->LoadFromFile(WriteFile(dir, "deep.rtf", deep));
    EXPECT_EQ(edit.Lines->Get(0), "start");
    // The new document is the control's own and replaces the old one each time.
    edit.Lines->LoadFromFile(WriteFile(dir, "b.rtf", "{\\rtf1 \\b second}"));
    EXPECT_EQ(edit.document()->parent(), &edit);
    EXPECT_EQ(edit.Lines->GetText(), "second\n");
}

}  // namespace
