// Tables: rows, cells, the grid their edges make, borders, merges and nesting.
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

// ---- tables -------------------------------------------------------------------------------

TEST(RtfReader, TableRowsAndCells) {
    // The second row's first cell holds a paragraph mark, so it keeps two paragraphs, and CellText
    // joins them with U+2029; the other cells hold one paragraph each.
    const Loaded l = Read(
        "{\\rtf1 before\\par"
        "\\trowd\\trgaph108\\cellx1440\\cellx2880\\pard\\intbl a1\\cell a2\\cell\\row"
        "\\trowd\\trgaph108\\cellx1440\\cellx2880\\pard\\intbl b1\\par more\\cell b2\\cell\\row"
        "\\pard after\\par}");
    const auto tables = Tables(*l.doc);
    ASSERT_EQ(tables.size(), 1u);
    QTextTable* t = tables[0];
    EXPECT_EQ(t->rows(), 2);
    EXPECT_EQ(t->columns(), 2);
    EXPECT_EQ(CellText(t, 0, 0), "a1");
    EXPECT_EQ(CellText(t, 0, 1), "a2");
    EXPECT_EQ(CellText(t, 1, 0), u"b1\u2029more"_qs);
    EXPECT_EQ(CellText(t, 1, 1), "b2");
    // Edges are in twips, and 15 twips make a pixel: the first edge at 1440 twips gives a column
    // of 96 pixels.
    EXPECT_DOUBLE_EQ(t->format().columnWidthConstraints().value(0).rawValue(), 96.0);
    // Paragraphs before and after the table stay outside it, on their own lines of the document's
    // text.
    EXPECT_TRUE(l.Text().startsWith("before\n"));
    EXPECT_TRUE(l.Text().endsWith("\nafter"));
}

TEST(RtfReader, WordRepeatsTheRowDefinitionAfterItsCells) {
    // Word 2000 and later write each row's definition before its cells and again before
    // \row; some writers give it only after the cells. Either way the row has its cells.
    const Loaded l = Read(
        "{\\rtf1\\pard\\intbl x\\cell y\\cell z\\cell"
        "{\\trowd\\clbrdrt\\brdrs\\cellx1000\\cellx2000\\cellx3000\\row}\\pard end}");
    const auto tables = Tables(*l.doc);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0]->rows(), 1);
    EXPECT_EQ(tables[0]->columns(), 3);
    EXPECT_EQ(CellText(tables[0], 0, 2), "z");
    // The border word comes only in the definition after the cells, yet it reaches the first cell,
    // so that late definition still sets the cells' formats.
    EXPECT_GT(tables[0]->cellAt(0, 0).format().toTableCellFormat().topBorder(), 0);
}

// The grid of a table is the union of every row's cell edges: a cell spans the columns its
// edges cover, whichever row defines them first.
struct GridCell {
    // Row and column name the cell's top left place in the grid; the spans count grid rows and
    // columns.
    int row, column, rowSpan, columnSpan;
    QString text;
};

struct GridCase {
    const char* name;
    std::string rows;  // the rows, inside the document's group
    // The count of distinct edges over all rows, which is the count of grid columns.
    int columns;
    std::vector<int> widths;  // pixels
    std::vector<GridCell> cells;
};

class ReaderTableGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(ReaderTableGrid, CellsSpanTheColumnsTheirEdgesCover) {
    // A paragraph follows the rows so the test can check that the text after the table survives.
    const Loaded l = Read("{\\rtf1 " + GetParam().rows + "\\pard after}");
    const auto tables = Tables(*l.doc);
    ASSERT_EQ(tables.size(), 1u);
    QTextTable* t = tables[0];
    EXPECT_EQ(t->columns(), GetParam().columns);
    std::vector<int> widths;
    // Widths are rounded to whole pixels, as edges in twips divided by 15 need not be whole.
    for (const QTextLength& w : t->format().columnWidthConstraints())
        widths.push_back(qRound(w.rawValue()));
    EXPECT_EQ(widths, GetParam().widths);
    for (const GridCell& c : GetParam().cells) {
        SCOPED_TRACE(c.text.toStdString());
        // cellAt answers the cell that covers a place, so matching row() and column() proves the
        // listed place is that cell's top left corner and not a place covered by another cell.
        const QTextTableCell cell = t->cellAt(c.row, c.column);
        EXPECT_EQ(cell.row(), c.row);
        EXPECT_EQ(cell.column(), c.column);
        EXPECT_EQ(cell.rowSpan(), c.rowSpan);
        EXPECT_EQ(cell.columnSpan(), c.columnSpan);
        EXPECT_EQ(CellText(t, c.row, c.column), c.text);
    }
    EXPECT_TRUE(l.Text().endsWith("after"));
}

// In the first case the edges 1500, 4500 and 7500 and the edges 1500 to 7500 in steps of 1500 make
// five columns of 1500 twips, 100 pixels each, so "Single", from 1500 to 4500, spans columns 1 and
// 2. In the merged case the edges 750, 1500, 3000 and 4500 give widths 50, 50, 100 and 100, and
// "d", from 750 to 3000, spans columns 1 and 2.
const GridCase kGridCases[] = {
    {"header_cells_over_two_columns",
     "\\trowd\\cellx1500\\cellx4500\\cellx7500\\pard\\intbl Mode\\cell Single\\cell "
     "Multiple\\cell\\row"
     "\\trowd\\cellx1500\\cellx3000\\cellx4500\\cellx6000\\cellx7500\\pard\\intbl "
     "\\cell Bin\\cell PBN\\cell Bin\\cell PBN\\cell\\row",
     5,
     {100, 100, 100, 100, 100},
     {{0, 0, 1, 1, "Mode"},
      {0, 1, 1, 2, "Single"},
      {0, 3, 1, 2, "Multiple"},
      {1, 1, 1, 1, "Bin"},
      {1, 4, 1, 1, "PBN"}}},
    {"wide_cell_of_a_later_row",
     "\\trowd\\cellx1500\\cellx3000\\cellx4500\\pard\\intbl a\\cell b\\cell c\\cell\\row"
     "\\trowd\\cellx1500\\cellx4500\\pard\\intbl d\\cell wide\\cell\\row",
     3,
     {100, 100, 100},
     {{0, 2, 1, 1, "c"}, {1, 0, 1, 1, "d"}, {1, 1, 1, 2, "wide"}}},
    // A later row's edge inside a column splits it; the earlier rows' cells cover both parts.
    {"later_row_splits_a_column",
     "\\trowd\\cellx3000\\cellx6000\\pard\\intbl a\\cell b\\cell\\row"
     "\\trowd\\cellx1500\\cellx3000\\cellx6000\\pard\\intbl c\\cell d\\cell e\\cell\\row",
     3,
     {100, 100, 200},
     {{0, 0, 1, 2, "a"}, {0, 2, 1, 1, "b"}, {1, 0, 1, 1, "c"}, {1, 1, 1, 1, "d"}}},
    // Writers round edges differently from row to row.
    {"nearly_equal_edges_are_one",
     "\\trowd\\cellx1500\\cellx3000\\pard\\intbl a\\cell b\\cell\\row"
     "\\trowd\\cellx1510\\cellx2995\\pard\\intbl c\\cell d\\cell\\row",
     2,
     {100, 100},
     {{1, 0, 1, 1, "c"}, {1, 1, 1, 1, "d"}}},
    {"row_reaching_further_right",
     "\\trowd\\cellx1500\\pard\\intbl a\\cell\\row"
     "\\trowd\\cellx1500\\cellx3000\\pard\\intbl b\\cell c\\cell\\row",
     2,
     {100, 100},
     {{0, 0, 1, 1, "a"}, {0, 1, 1, 1, ""}, {1, 1, 1, 1, "c"}}},
    {"merged_cells_over_the_grid",
     "\\trowd\\clmgf\\cellx1500\\clmrg\\cellx3000\\clvmgf\\cellx4500"
     "\\pard\\intbl wide\\cell\\cell tall\\cell\\row"
     "\\trowd\\cellx750\\cellx3000\\clvmrg\\cellx4500\\pard\\intbl c\\cell d\\cell\\cell\\row",
     4,
     {50, 50, 100, 100},
     {{0, 0, 1, 3, "wide"}, {0, 3, 2, 1, "tall"}, {1, 0, 1, 1, "c"}, {1, 1, 1, 2, "d"}}},
};

// Each case's name becomes the name of its test.
INSTANTIATE_TEST_SUITE_P(Rtf, ReaderTableGrid, ::testing::ValuesIn(kGridCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What a text document can draw of a paragraph's border and shading, and of character
// spacing: the shading, a rule for the bottom border, letter spacing.
TEST(RtfReader, ParagraphShadingBottomBorderAndCharacterSpacing) {
    // Index 1 of the colour table is yellow; the paragraphs have a shading, a bottom rule, a
    // double box, and a top border only with spacing words inside it.
    const Loaded l = Read(
        "{\\rtf1{\\colortbl;\\red255\\green255\\blue0;}"
        "\\pard\\cbpat1 shaded\\par\\pard\\brdrb\\brdrs\\brdrw10 ruled\\par"
        "\\pard\\box\\brdrdb boxed\\par\\pard\\brdrt\\brdrs plain {\\expnd8 wide}{\\expndtw-15 "
        "tight}\\par}");
    EXPECT_EQ(BlockOf(*l.doc, "shaded").background().color(), QColor(255, 255, 0));
    EXPECT_FALSE(
        BlockOf(*l.doc, "shaded").hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth));
    // A bottom border and a box both draw a rule below the paragraph; a top border alone draws
    // nothing, and shading alone draws no rule.
    EXPECT_TRUE(
        BlockOf(*l.doc, "ruled").hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth));
    EXPECT_TRUE(
        BlockOf(*l.doc, "boxed").hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth));
    EXPECT_FALSE(
        BlockOf(*l.doc, "plain").hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth));
    EXPECT_EQ(BlockOf(*l.doc, "plain").background().style(), Qt::NoBrush);
    // \expnd counts quarter points, so 8 is 2 points, which is 40 twips or 40/15 pixels.
    EXPECT_DOUBLE_EQ(FormatAt(*l.doc, "wide").fontLetterSpacing(), 40.0 / 15);  // 2 points
    EXPECT_EQ(FormatAt(*l.doc, "wide").fontLetterSpacingType(), QFont::AbsoluteSpacing);
    // \expndtw counts twips: -15 twips is one pixel narrower.
    EXPECT_DOUBLE_EQ(FormatAt(*l.doc, "tight").fontLetterSpacing(), -1.0);
    EXPECT_DOUBLE_EQ(FormatAt(*l.doc, "plain").fontLetterSpacing(), 0.0);
}

TEST(RtfReader, CellBordersBySideAndShading) {
    const Loaded l = Read(
        "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
        "\\trowd\\clbrdrt\\brdrs\\brdrw30\\brdrcf1\\clbrdrb\\brdrdb\\clcbpat2\\cellx1500"
        "\\clbrdrl\\brdrdot\\clbrdrr\\brdrnone\\cellx3000"
        // "as the table's" and "nil" borders are none; the row's own frame too
        "\\trbrdrt\\brdrtbl\\clbrdrt\\brdrtbl\\clbrdrb\\brdrnil\\clbrdrl\\brdrs\\cellx4500"
        "\\pard\\intbl a\\cell b\\cell c\\cell\\row}");
    const auto tables = Tables(*l.doc);
    ASSERT_EQ(tables.size(), 1u);
    const QTextTableCellFormat a = tables[0]->cellAt(0, 0).format().toTableCellFormat();
    // 30 twips over 15 twips a pixel give a border of 2 pixels.
    EXPECT_DOUBLE_EQ(a.topBorder(), 2.0);  // 30 twips
    EXPECT_EQ(a.topBorderStyle(), QTextFrameFormat::BorderStyle_Solid);
    EXPECT_EQ(a.topBorderBrush().color(), QColor(255, 0, 0));
    EXPECT_EQ(a.bottomBorderStyle(), QTextFrameFormat::BorderStyle_Double);
    // The first cell names no left side, so that side has no border.
    EXPECT_EQ(a.leftBorder(), 0);
    EXPECT_EQ(a.background().color(), QColor(0, 0, 255));
    const QTextTableCellFormat b = tables[0]->cellAt(0, 1).format().toTableCellFormat();
    EXPECT_EQ(b.leftBorderStyle(), QTextFrameFormat::BorderStyle_Dotted);
    EXPECT_EQ(b.topBorder(), 0);
    // \brdrnone on the right side gives no border, and the second cell names no top side.
    EXPECT_EQ(b.rightBorder(), 0);
    const QTextTableCellFormat c = tables[0]->cellAt(0, 2).format().toTableCellFormat();
    // Neither \brdrtbl nor \brdrnil draws a line, so the third cell keeps only its solid left
    // side.
    EXPECT_EQ(c.topBorder(), 0);
    EXPECT_EQ(c.bottomBorder(), 0);
    EXPECT_EQ(c.leftBorderStyle(), QTextFrameFormat::BorderStyle_Solid);
    // Borders collapse so that neighbouring cells share one line, and the row's own frame from
    // \trbrdrt is not drawn, which leaves the table border at 0.
    EXPECT_TRUE(tables[0]->format().borderCollapse());
    EXPECT_EQ(tables[0]->format().border(), 0);
}

// \clmgf and \clmrg join cells across a row; \clvmgf and \clvmrg join them down a column, so the
// last cell of the second row, which is empty, belongs to "tall".
TEST(RtfReader, MergedCells) {
    const Loaded l = Read(
        "{\\rtf1\\trowd\\clmgf\\cellx1000\\clmrg\\cellx2000\\clvmgf\\cellx3000"
        "\\pard\\intbl wide\\cell\\cell tall\\cell\\row"
        "\\trowd\\cellx1000\\cellx2000\\clvmrg\\cellx3000\\pard\\intbl c\\cell "
        "d\\cell\\cell\\row}");
    const auto tables = Tables(*l.doc);
    ASSERT_EQ(tables.size(), 1u);
    QTextTable* t = tables[0];
    EXPECT_EQ(t->cellAt(0, 0).columnSpan(), 2);
    EXPECT_EQ(t->cellAt(0, 2).rowSpan(), 2);
    EXPECT_EQ(CellText(t, 0, 2), "tall");
    // The first row's joined cell covers column 1, and "d" is the second cell of the second row,
    // so it lands at column 1.
    EXPECT_EQ(CellText(t, 1, 1), "d");
}

// \itap2 puts paragraphs at depth two; \nestcell ends an inner cell, and \nestrow, whose
// definition comes inside \nesttableprops, ends the inner row; \itap1 goes back to the outer cell.
TEST(RtfReader, NestedTables) {
    const Loaded l = Read(
        "{\\rtf1\\trowd\\cellx2000\\cellx4000"
        "\\pard\\intbl outer\\cell"
        "\\pard\\intbl\\itap2 in1\\nestcell in2\\nestcell"
        "{\\*\\nesttableprops\\trowd\\cellx900\\cellx1800\\nestrow}"
        "\\pard\\intbl\\itap1 tail\\cell"
        "{\\trowd\\cellx2000\\cellx4000\\row}\\pard after}");
    const auto tables = Tables(*l.doc);
    ASSERT_EQ(tables.size(), 2u);
    // The order of the tables is not fixed, so the outer one is the table whose parent frame is
    // the root frame.
    QTextTable* outer = tables[0]->parentFrame() == l.doc->rootFrame() ? tables[0] : tables[1];
    QTextTable* inner = outer == tables[0] ? tables[1] : tables[0];
    EXPECT_EQ(outer->rows(), 1);
    EXPECT_EQ(outer->columns(), 2);
    EXPECT_EQ(inner->rows(), 1);
    EXPECT_EQ(inner->columns(), 2);
    EXPECT_EQ(CellText(inner, 0, 1), "in2");
    // The nested table sits in the outer table's second cell, before "tail".
    EXPECT_EQ(outer->cellAt(inner->firstPosition()).column(), 1);
    EXPECT_TRUE(l.Text().endsWith("after"));
}

}  // namespace
