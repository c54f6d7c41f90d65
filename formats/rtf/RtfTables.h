// Tables: row definitions (\trowd, \cellx and the cell words before each), and the tables of
// the document, nested ones included, filled cell by cell as the text arrives.
#pragma once

#include <QTextTableCellFormat>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "RtfBuilder.h"
#include "RtfFormatting.h"

class QTextTable;
class QTextTableCell;

namespace rtf {

// A cell of a row definition: its right edge and the properties given before its \cellx.
struct CellDef {
    int32_t right = 0;
    uint8_t hmerge = 0, vmerge = 0;  // 0 none, 1 first cell of a merge, 2 merged into the previous
    uint8_t valign = 0;              // 0 top, 1 centre, 2 bottom
    int32_t shading = -1;            // colour table index
    std::array<Border, 4> borders;   // by Side
};

struct RowDef {
    std::vector<CellDef> cells;
    CellDef next;  // properties collected for the next \cellx
    int32_t left = 0, gap = 0;
    uint8_t align = 0;
    bool border = false;
};

// A table being filled. Cells and rows are entered lazily, when content for them arrives, so
// that the end of the last row or cell never leaves an empty one behind.
struct OpenTable {
    QTextTable* table = nullptr;
    int row = 0, col = 0;
    bool cellPending = false;  // \cell seen: the next content goes to column col
    bool rowPending = false;   // \row seen: the next content starts a new row
    bool rowShaped = false;    // the current row has had its definition applied
    bool rowFitted = false;    // the current row's edges are in the grid
    // The grid: the left and right edges (twips) of the table's columns, the union of every
    // row's cell edges, so that a cell spans the columns it covers. Empty while no row has
    // defined its cells; cells then go to columns by their position.
    std::vector<int32_t> edges;
    size_t widthsFor = 0;          // edges the column widths were set for
    std::vector<int> vmergeStart;  // by column: the row a vertical merge started in, or -1
};

// What a cell's format is made of: the format it had (its spans) and its row definition's look.
struct CellLook {
    QTextFormat base;
    int32_t shading = -1;
    uint8_t valign = 0;
    std::array<Border, 4> borders;
    bool operator==(const CellLook&) const = default;
};

class TableBuilder {
  public:
    TableBuilder(DocumentBuilder& out, const ColorTable& colors) : out_(out), colors_(colors) {}

    // Opens or closes tables so that what comes next lands at the given nesting level; with
    // endRow, tables deeper than that are closed even in the middle of a row.
    void EnsureLevel(int level, bool endRow = false);
    // \cell, \nestcell: the paragraph (with para, chars) ends its cell.
    void EndCell(int level, const ParaProps& para, const CharProps& chars);
    // \row, \nestrow.
    void EndRow(int level);
    // Closes every open table: the document ends.
    void CloseAll() {
        while (!tables_.empty()) CloseTable();
    }
    // A word of a row definition or of a border (of a cell, a row or the paragraph, para).
    void ReadWord(Keyword k, const Token& t, ParaProps& para);

  private:
    void OpenNestedTable();
    void CloseTable();
    void EnterPendingCell(OpenTable& t);
    void ShapeRow(OpenTable& t, const RowDef& def);
    void FitGrid(OpenTable& t, const RowDef& def);
    bool SplitColumn(OpenTable& t, int32_t edge);
    std::pair<int, int> CellColumns(const OpenTable& t, const RowDef& def, int cell) const;
    void FormatCell(QTextTableCell cell, const CellDef& def);
    QTextTableCellFormat CellFormat(const CellLook& look);
    RowDef& DefFor(int level) { return rowDefs_[size_t(std::clamp(level, 1, kMaxTableNesting))]; }
    Border* TargetBorder(ParaProps& para);

    DocumentBuilder& out_;
    const ColorTable& colors_;
    // Tables, innermost last, and the row definition of each nesting level.
    std::vector<OpenTable> tables_;
    std::array<RowDef, kMaxTableNesting + 1> rowDefs_;
    // The border that the next border words (\brdrs, \brdrw, \brdrcf) describe, if any: a
    // side of the next cell or of the paragraph; the row's borders only say there are some.
    enum class BorderTarget : uint8_t { None, Paragraph, ParagraphBottom, Cell, Row };
    BorderTarget borderTarget_ = BorderTarget::None;
    Side borderSide_ = Top;
    RecentFormats<CellLook, QTextTableCellFormat> cellFormats_;
};

}  // namespace rtf
