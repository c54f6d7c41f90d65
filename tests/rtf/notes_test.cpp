// Notes and headers in the continuous view: footnotes after their section and endnotes after
// the document, each kind after a rule; the first header of each section at its start.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <string>

#include "DocumentProbe.h"
#include "ReadFixture.h"
#include "RtfReader.h"

namespace {

TEST(RtfNotes, FootnotesFollowTheirSectionAndEndnotesTheDocument) {
    const Loaded l = Read(
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}"
        "\\pard First{\\super\\chftn}{\\footnote\\pard\\plain{\\super\\chftn} Note one.} and end"
        "{\\super\\chftn}{\\footnote\\ftnalt\\pard\\plain{\\super\\chftn} The endnote.} and own"
        "{\\super *}{\\footnote\\pard\\plain{\\super *} Custom.} done.\\par"
        "\\sect\\sectd Second{\\chftn}{\\footnote\\pard\\plain\\chftn  Note two.}.\\par}");
    EXPECT_EQ(ShownText(*l.doc).toStdString(),
              // (a section break after a paragraph mark shows as an empty paragraph)
              "First1 and endi and own* done.\n\n\n1 Note one.\n* Custom.\n"
              "Second2.\n\n2 Note two.\n\ni The endnote.\n");
    // A rule above each kind of note.
    int rules = 0;
    for (QTextBlock b = l.doc->begin(); b.isValid(); b = b.next())
        if (b.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) {
            EXPECT_TRUE(b.text().isEmpty());
            ++rules;
        }
    EXPECT_EQ(rules, 3);
    // The marks stand in superscript, even where the file did not ask for it.
    QTextCursor mark = l.doc->find("Second2");
    mark.setPosition(mark.selectionStart() + 7);
    EXPECT_EQ(mark.charFormat().verticalAlignment(), QTextCharFormat::AlignSuperScript);
}

TEST(RtfNotes, NotesOfHiddenOrUnshownTextAreNotKept) {
    const Loaded l = Read(
        "{\\rtf1 a{\\v hidden{\\footnote gone}} b{\\*\\fldinst x{\\footnote gone too}} c\\par}");
    EXPECT_EQ(ShownText(*l.doc).toStdString(), "a b c\n");
}

TEST(RtfNotes, EachSectionShowsItsOwnFirstHeader) {
    const Loaded l = Read(
        "{\\rtf1\\ansi{\\header\\pard Head one\\par}\\pard Body one\\par"
        "\\sect\\sectd{\\header\\pard Head two\\par}\\pard Body two\\par"
        // a section without a header of its own shows none again
        "\\sect\\sectd\\pard Body three\\par"
        "\\sect\\sectd\\titlepg{\\header\\pard Common\\par}{\\headerf\\pard First page\\par}"
        "\\pard Body four{\\header\\pard Too late\\par}\\par}");
    EXPECT_EQ(ShownText(*l.doc).toStdString(),
              "Head one\nBody one\n\nHead two\nBody two\n\nBody three\n\nFirst page\nBody four\n");
}

}  // namespace
