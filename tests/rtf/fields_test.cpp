// Fields: what their codes make the reader show.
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

// The first HYPERLINK quotes a web address, which becomes the href. The second uses the \l switch,
// so its quoted name becomes a "#sec" fragment. Only each field's result text is shown; the
// instruction text never appears.
TEST(RtfReader, HyperlinkFieldBecomesAnAnchor) {
    const Loaded l = Read(
        "{\\rtf1 see {\\field{\\*\\fldinst{HYPERLINK \"http://example.org/a\" }}"
        "{\\fldrslt{\\ul site}}} and {\\field{\\*\\fldinst HYPERLINK \\\\l \"sec\"}{\\fldrslt "
        "here}} end}");
    EXPECT_EQ(l.Text(), "see site and here end");
    const QTextCharFormat site = FormatAt(*l.doc, "site");
    EXPECT_TRUE(site.isAnchor());
    EXPECT_EQ(site.anchorHref(), "http://example.org/a");
    EXPECT_EQ(FormatAt(*l.doc, "here").anchorHref(), "#sec");
    // The anchor must end with its field group, so the text after it carries none.
    EXPECT_FALSE(FormatAt(*l.doc, "end").isAnchor());
}

// The first list's \ffres1 counts from zero and picks "Two" of three entries. The second's
// \ffres25 names none of its three entries, so \ffdefres2 picks "Blue". The text field shows its
// result "Typed", not its \ffdeftext "Default".
TEST(RtfReader, FormFieldsShowTheirChoiceOrResult) {
    const Loaded l = Read(
        "{\\rtf1 Pick {\\field{\\*\\fldinst{ FORMDROPDOWN {\\*\\formfield{\\fftype2\\ffres1"
        "{\\*\\ffname D1}{\\*\\ffl One}{\\*\\ffl Two}{\\*\\ffl Three}}}}}{\\fldrslt }} or "
        "{\\field{\\*\\fldinst{ FORMDROPDOWN {\\*\\formfield{\\fftype2\\ffres25\\ffdefres2"
        "{\\*\\ffl Red}{\\*\\ffl Green}{\\*\\ffl Blue}}}}}{\\fldrslt }} then "
        "{\\field{\\*\\fldinst{ FORMTEXT {\\*\\formfield{\\fftype0{\\*\\ffname T1}"
        "{\\*\\ffdeftext Default}}}}}{\\fldrslt Typed}} end}");
    EXPECT_EQ(l.Text(), "Pick Two or Blue then Typed end");
}

}  // namespace
