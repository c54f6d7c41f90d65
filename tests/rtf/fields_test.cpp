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
    EXPECT_FALSE(FormatAt(*l.doc, "end").isAnchor());
}

}  // namespace
