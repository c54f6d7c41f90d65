// The font table: the faces its entries are drawn with.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DocumentProbe.h"
#include "ReadFixture.h"
#include "RtfReader.h"

namespace {

TEST(RtfReader, FontsResolveByNameThenKeywordThenCharset) {
    struct Case {
        const char* entry;
        QString drawn;      // the face drawn, or
        QString drawnPart;  // a part of the name of a face asked for
    };
    const Case cases[] = {
        {"Times New Roman;", "Liberation Serif", {}},
        {"\\fmodern Courier New;", "Liberation Mono", {}},
        // The name wins over a wrong family keyword.
        {"\\froman Arial;", "Liberation Sans", {}},
        {"\\fswiss Calibri;", "Carlito", {}},
        {"\\froman No Such Face;", {}, "Serif"},
        {"\\fmodern No Such Face;", {}, "Mono"},
        // East Asian text takes the forms of its language.
        {"\\fnil\\fcharset128 MS Mincho;", {}, " JP"},
        {"\\fnil\\fcharset129 Batang;", {}, " KR"},
        {"\\fnil\\fcharset136 PMingLiU;", {}, " TC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const Loaded l = Read(std::string("{\\rtf1{\\fonttbl{\\f1") +
                              (c.entry[0] == '\\' ? "" : " ") + c.entry + "}}\\f1 text}");
        const QTextCharFormat f = FormatAt(*l.doc, "text");
        const QFontInfo info(f.font());
        if (!c.drawn.isEmpty()) {
            EXPECT_EQ(info.family(), c.drawn);
        }
        if (!c.drawnPart.isEmpty()) {
            EXPECT_TRUE(f.fontFamilies().toStringList().join(u',').contains(c.drawnPart))
                << f.fontFamilies().toStringList().join(u',').toStdString();
        }
    }
}

// Documents read on several threads at once share what the font configuration answered: each
// thread names faces of its own and faces the others name too, and every one of its words gets
// the families a reader alone gets (a race on what they share shows under ThreadSanitizer).
TEST(RtfReader, FontsResolveTheSameOnConcurrentReaders) {
    constexpr int kThreads = 4, kFonts = 24;
    const auto document = [](int thread) {
        std::string table = "{\\rtf1{\\fonttbl", text;
        for (int i = 0; i < kFonts; ++i) {
            // Even entries are shared by every thread, odd ones are this thread's own.
            const std::string name =
                i % 2 ? "Face " + std::to_string(thread) + "-" + std::to_string(i)
                      : "Shared Face " + std::to_string(i);
            const char* keyword = i % 3 == 0 ? "\\froman" : i % 3 == 1 ? "\\fswiss" : "\\fmodern";
            table += "{\\f" + std::to_string(i) + keyword + " " + name + ";}";
            text += "{\\f" + std::to_string(i) + " w" + std::to_string(i) + "x}";
        }
        return table + "}" + text + "}";
    };
    const auto families = [](const std::string& rtf) {
        const Loaded l = Read(rtf);
        QStringList out;
        for (int i = 0; i < kFonts; ++i)
            out << FormatAt(*l.doc, QStringLiteral("w%1x").arg(i))
                       .fontFamilies()
                       .toStringList()
                       .join(u',');
        return out;
    };
    std::vector<QStringList> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { got[t] = families(document(t)); });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        const QStringList alone = families(document(t));
        EXPECT_EQ(got[t], alone);
        for (const QString& f : alone) EXPECT_FALSE(f.isEmpty());
    }
}

TEST(RtfReader, FontNamesLeaveOutTheDataBesideThem) {
    // PANOSE numbers and alternative names are destinations inside the entry, before or after
    // the name, with or without the mark of an optional destination.
    const std::string rtf =
        "{\\rtf1{\\fonttbl{\\f0\\froman\\fcharset0\\fprq2{\\*\\panose 02020603050405020304}"
        "Times New Roman{\\*\\falt Times};}{\\f1\\fswiss{\\panose 020b0604020202020204}Arial;}"
        "{\\f2{\\*\\fname Hidden Name;}Courier New;}}\\f0 x}";
    const std::vector<rtf::FontTableEntry> fonts = rtf::ReadFontTable(rtf.data(), rtf.size());
    ASSERT_EQ(fonts.size(), 3u);
    EXPECT_EQ(fonts[0].name, "Times New Roman");
    EXPECT_EQ(fonts[0].charset, 0);
    EXPECT_EQ(fonts[1].name, "Arial");
    EXPECT_EQ(fonts[1].number, 1);
    EXPECT_EQ(fonts[2].name, "Courier New");
    // The text is drawn with the face named, as with a plain entry.
    const Loaded l = Read(rtf);
    const Loaded plain =
        Read("{\\rtf1{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}}\\f0 x}");
    EXPECT_EQ(FormatAt(*l.doc, "x").fontFamilies(), FormatAt(*plain.doc, "x").fontFamilies());
}

}  // namespace
