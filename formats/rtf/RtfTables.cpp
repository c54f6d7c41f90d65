#include "RtfTables.h"

#include <QTextTable>
#include <algorithm>

namespace rtf {
namespace {

// Cell edges closer than this (twips) are one edge: writers round them differently row by row.
inline constexpr int32_t kEdgeTolerance = 30;
// Width given to a column made for a cell its row did not define (twips: half an inch).
inline constexpr int32_t kExtraColumnWidth = 720;

}  // namespace

void TableBuilder::EnsureLevel(int level, bool endRow) {
    const int have = int(tables_.size());
    const bool settled = have == 0 || (!tables_.back().cellPending && !tables_.back().rowPending);
    // A row ends at \row, not at a paragraph outside the table: until then, what comes goes
    // into the current cell, as Word reads it.
    if (settled && (have == level || (have > level && !endRow))) return;
    out_.FlushRun();
    while (int(tables_.size()) > level && (endRow || tables_.back().rowPending)) CloseTable();
    level = std::max(level, int(tables_.size()));
    for (;;) {
        if (!tables_.empty()) EnterPendingCell(tables_.back());
        if (int(tables_.size()) >= level || out_.TooLong()) break;
        OpenNestedTable();
    }
}

void TableBuilder::OpenNestedTable() {
    const RowDef& def = DefFor(int(tables_.size()) + 1);
    // The first row's edges make the first grid; later rows add theirs.
    std::vector<int32_t> edges{def.left};
    for (const CellDef& c : def.cells)
        if (c.right > edges.back() + kEdgeTolerance && int(edges.size()) <= kMaxTableColumns)
            edges.push_back(c.right);
    if (edges.size() < 2) edges.clear();
    const int columns = std::max(int(edges.size()) - 1, 1);
    if (!out_.AddParagraphs(columns)) return;
    QTextTableFormat format;
    format.setCellSpacing(0);
    format.setCellPadding(2);
    format.setBorder(0);
    // A table that starts a paragraph goes after the previous one, not after an empty one.
    out_.SetBreakPending(false);
    OpenTable t;
    t.table = out_.Cursor().insertTable(1, columns, format);
    t.edges = std::move(edges);
    t.rowFitted = !t.edges.empty();
    out_.Cursor() = t.table->cellAt(0, 0).firstCursorPosition();
    tables_.push_back(std::move(t));
}

void TableBuilder::CloseTable() {
    out_.FlushRun();
    OpenTable& t = tables_.back();
    if (!t.rowShaped && !t.rowPending) ShapeRow(t, DefFor(int(tables_.size())));
    out_.Cursor() = t.table->lastCursorPosition();
    out_.Cursor().movePosition(QTextCursor::NextBlock);
    tables_.pop_back();
    out_.SetBreakPending(false);
}

void TableBuilder::EnterPendingCell(OpenTable& t) {
    if (t.rowPending) {
        t.rowPending = false;
        t.rowShaped = false;
        if (!out_.AddParagraphs(t.table->columns())) return;
        t.table->appendRows(1);
        ++t.row;
        t.col = 0;
        t.cellPending = true;
        t.rowFitted = false;
    }
    if (!t.cellPending) return;
    t.cellPending = false;
    out_.SetBreakPending(false);
    // The row's definition comes before its cells (and again after them): its edges place
    // the cell in the grid.
    const RowDef& def = DefFor(int(tables_.size()));
    if (!t.rowFitted) {
        FitGrid(t, def);
        t.rowFitted = true;
    }
    const int column = CellColumns(t, def, t.col).first;
    const int columns = t.table->columns();
    if (column >= columns && columns < kMaxTableColumns) {
        const int add = std::min(column, kMaxTableColumns - 1) - columns + 1;
        if (!out_.AddParagraphs(int64_t(add) * t.table->rows())) return;
        t.table->appendColumns(add);
        // Cells past the defined ones get columns of their own at the right.
        if (!t.edges.empty())
            for (int i = 0; i < add; ++i) t.edges.push_back(t.edges.back() + kExtraColumnWidth);
    }
    if (column >= t.table->columns()) {
        // More cells than a table may have: the rest joins the last cell.
        out_.Cursor() = t.table->cellAt(t.row, t.table->columns() - 1).lastCursorPosition();
        out_.SetBreakPending(true);
        return;
    }
    out_.Cursor() = t.table->cellAt(t.row, column).firstCursorPosition();
}

// Adds the edges of a row's cells to the table's grid: an edge between two columns splits the
// column it falls in, and the cells of earlier rows that covered it cover both halves.
void TableBuilder::FitGrid(OpenTable& t, const RowDef& def) {
    if (def.cells.empty()) return;
    if (t.edges.empty()) {
        // A table whose first row had no definition: its cells went to columns by position.
        if (t.table->columns() != int(def.cells.size())) return;
        t.edges.push_back(def.left);
        for (const CellDef& c : def.cells) t.edges.push_back(std::max(c.right, t.edges.back() + 1));
        return;
    }
    if (!SplitColumn(t, def.left)) return;
    for (const CellDef& c : def.cells)
        if (!SplitColumn(t, c.right)) return;
}

// Makes edge one of the grid's edges. Answers false when the table may grow no further.
bool TableBuilder::SplitColumn(OpenTable& t, int32_t edge) {
    std::vector<int32_t>& edges = t.edges;
    const auto at = std::lower_bound(edges.begin(), edges.end(), edge - kEdgeTolerance);
    if (at != edges.end() && *at <= edge + kEdgeTolerance) return true;  // already an edge
    QTextTable* table = t.table;
    if (table->columns() >= kMaxTableColumns) return true;  // snapped to the nearest edge
    if (!out_.AddParagraphs(table->rows())) return false;
    const int index = int(at - edges.begin());  // the new edge's index
    edges.insert(at, edge);
    if (index == 0) {
        table->insertColumns(0, 1);
    } else if (index == int(edges.size()) - 1) {
        table->appendColumns(1);
    } else {
        // Column index - 1 splits in two; a new column comes in at index.
        table->insertColumns(index, 1);
        for (int r = 0; r < t.row; ++r) {
            const QTextTableCell cell = table->cellAt(r, index - 1);
            if (cell.row() == r && cell.column() + cell.columnSpan() == index)
                table->mergeCells(r, cell.column(), cell.rowSpan(), cell.columnSpan() + 1);
        }
    }
    if (size_t(index) <= t.vmergeStart.size())
        t.vmergeStart.insert(t.vmergeStart.begin() + index, -1);
    t.widthsFor = 0;
    return true;
}

// The columns [first, last) a cell of a row definition covers in the grid. Cells past the
// definition, or in a table without a grid, take one column each after the defined ones.
std::pair<int, int> TableBuilder::CellColumns(const OpenTable& t, const RowDef& def,
                                              int cell) const {
    const std::vector<int32_t>& edges = t.edges;
    auto nearest = [&](int32_t x) {
        const auto at = std::lower_bound(edges.begin(), edges.end(), x);
        if (at == edges.end()) return int(edges.size()) - 1;
        if (at != edges.begin() && x - *(at - 1) < *at - x) return int(at - edges.begin()) - 1;
        return int(at - edges.begin());
    };
    const int defined = int(def.cells.size());
    if (edges.size() < 2 || defined == 0) return {cell, cell + 1};
    if (cell >= defined) {
        const int end = std::max(nearest(def.cells.back().right), 1);
        return {end + cell - defined, end + cell - defined + 1};
    }
    const int first = nearest(cell == 0 ? def.left : def.cells[size_t(cell - 1)].right);
    const int last = nearest(def.cells[size_t(cell)].right);
    const int columns = int(edges.size()) - 1;
    const int begin = std::clamp(first, 0, columns - 1);
    return {begin, std::clamp(last, begin + 1, columns)};
}

void TableBuilder::EndCell(int level, const ParaProps& para, const CharProps& chars) {
    EnsureLevel(level, true);
    out_.FinishParagraph(para, chars);
    out_.SetBreakPending(false);
    if (tables_.empty()) return;
    OpenTable& t = tables_.back();
    ++t.col;
    t.cellPending = true;
    out_.Counting(1);
}

void TableBuilder::EndRow(int level) {
    out_.FlushRun();
    while (int(tables_.size()) > level) CloseTable();
    if (int(tables_.size()) != level) return;  // \row without its cells
    OpenTable& t = tables_.back();
    if (t.rowPending) return;  // a second \row for the same row
    ShapeRow(t, DefFor(level));
    t.rowPending = true;
    t.cellPending = false;
    t.col = 0;
    out_.SetBreakPending(false);
}

// Applies a row definition (as in force at the row's end: Word repeats it there) to the row
// just filled: column widths, borders, shading, vertical alignment and merged cells.
void TableBuilder::ShapeRow(OpenTable& t, const RowDef& def) {
    t.rowShaped = true;
    QTextTable* table = t.table;
    FitGrid(t, def);
    if (out_.TooLong()) return;
    const QTextTableFormat before = table->format();
    QTextTableFormat format = before;
    if (t.edges.size() >= 2 && t.widthsFor != t.edges.size() &&
        int(t.edges.size()) - 1 == table->columns()) {
        QList<QTextLength> widths;
        for (size_t i = 1; i < t.edges.size(); ++i)
            widths.append(QTextLength(QTextLength::FixedLength,
                                      (t.edges[i] - t.edges[i - 1]) / kTwipsPerPixel));
        format.setColumnWidthConstraints(widths);
        t.widthsFor = t.edges.size();
    }
    bool cellBorders = false;
    for (const CellDef& c : def.cells)
        for (const Border& b : c.borders) cellBorders = cellBorders || b.line != BorderLine::None;
    if ((def.border || cellBorders) && !format.borderCollapse()) {
        // Cells draw their own borders; the table's frame only where the row asks for one.
        format.setBorder(def.border ? 1 : 0);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderBrush(QColor(Qt::black));
        format.setBorderCollapse(true);
    }
    if (def.gap > 0) format.setCellPadding(std::min<int32_t>(def.gap, 1440) / kTwipsPerPixel);
    if (def.align == 1) format.setAlignment(Qt::AlignHCenter);
    if (def.align == 2) format.setAlignment(Qt::AlignRight);
    if (format != before) table->setFormat(format);  // rows mostly repeat the one before

    // Each cell, joined with the cells merged into it (\clmrg), covers the columns its edges
    // span.
    struct Span {
        int first, last;
        size_t cell;
    };
    std::vector<Span> spans;
    const int defined = std::min(int(def.cells.size()), kMaxTableColumns);
    for (int i = 0; i < defined; ++i) {
        const auto [first, last] = CellColumns(t, def, i);
        if (last > table->columns()) break;
        if (def.cells[size_t(i)].hmerge == 2 && !spans.empty() && first >= spans.back().first)
            spans.back().last = std::max(spans.back().last, last);
        else
            spans.push_back({first, last, size_t(i)});
    }
    const int row = t.row;
    t.vmergeStart.resize(size_t(table->columns()), -1);
    for (const Span& span : spans) {
        // A cell over one column needs no merge (asking a cell where it is costs a search).
        if (span.last - span.first > 1) {
            const QTextTableCell cell = table->cellAt(row, span.first);
            if (cell.row() == row && cell.column() == span.first &&
                cell.columnSpan() < span.last - span.first)
                table->mergeCells(row, span.first, 1, span.last - span.first);
            out_.ForgetPlace();  // merged cells move their text
        }
        const CellDef& c = def.cells[span.cell];
        FormatCell(table->cellAt(row, span.first), c);
        // Vertical merges reach back to the row where the merge started.
        int& start = t.vmergeStart[size_t(span.first)];
        if (c.vmerge == 1) {
            start = row;
        } else if (c.vmerge == 2 && start >= 0 && start < row) {
            table->mergeCells(start, span.first, row - start + 1, span.last - span.first);
            out_.ForgetPlace();
        } else {
            start = -1;
        }
    }
}

void TableBuilder::FormatCell(QTextTableCell cell, const CellDef& c) {
    const CellLook look{cell.format(), c.shading, c.valign, c.borders};
    const QTextTableCellFormat* cached = cellFormats_.Find(look);
    const QTextTableCellFormat f = cached ? *cached : CellFormat(look);
    if (!cached) cellFormats_.Remember(look, f);
    // A cell without a look of its own keeps the format it has.
    if (f != look.base) cell.setFormat(f);
}

QTextTableCellFormat TableBuilder::CellFormat(const CellLook& c) {
    static constexpr QTextFrameFormat::BorderStyle kStyles[] = {
        QTextFrameFormat::BorderStyle_None, QTextFrameFormat::BorderStyle_Solid,
        QTextFrameFormat::BorderStyle_Double, QTextFrameFormat::BorderStyle_Dotted,
        QTextFrameFormat::BorderStyle_Dashed};
    QTextTableCellFormat f = c.base.toTableCellFormat();
    if (const QColor* shading = colors_.Chosen(c.shading)) f.setBackground(*shading);
    if (c.valign == 1) f.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    if (c.valign == 2) f.setVerticalAlignment(QTextCharFormat::AlignBottom);
    for (int side = Top; side <= Right; ++side) {
        const Border& b = c.borders[size_t(side)];
        if (b.line == BorderLine::None) continue;
        const qreal width = std::max(std::clamp<int>(b.width, 1, 255) / kTwipsPerPixel, 1.0);
        const QColor* color = colors_.Chosen(b.color);
        const QBrush brush(color ? *color : QColor(Qt::black));
        const auto style = kStyles[size_t(b.line)];
        switch (side) {
            case Top:
                f.setTopBorder(width), f.setTopBorderStyle(style), f.setTopBorderBrush(brush);
                break;
            case Left:
                f.setLeftBorder(width), f.setLeftBorderStyle(style), f.setLeftBorderBrush(brush);
                break;
            case Bottom:
                f.setBottomBorder(width), f.setBottomBorderStyle(style),
                    f.setBottomBorderBrush(brush);
                break;
            default:
                f.setRightBorder(width), f.setRightBorderStyle(style), f.setRightBorderBrush(brush);
                break;
        }
    }
    return f;
}

Border* TableBuilder::TargetBorder(ParaProps& para) {
    switch (borderTarget_) {
        case BorderTarget::Cell:
            return &DefFor(para.Level()).next.borders[borderSide_];
        case BorderTarget::ParagraphBottom:
            return &para.bottomBorder;
        default:
            return nullptr;
    }
}

void TableBuilder::ReadWord(Keyword k, const Token& t, ParaProps& para) {
    RowDef& def = DefFor(para.Level());
    switch (k) {
        case Keyword::Trowd:
            def = RowDef{};
            break;
        case Keyword::Cellx:
            if (def.cells.size() < size_t(kMaxTableColumns)) {
                def.next.right = t.param;
                def.cells.push_back(def.next);
            }
            def.next = CellDef{};
            break;
        case Keyword::Clmgf:
            def.next.hmerge = 1;
            break;
        case Keyword::Clmrg:
            def.next.hmerge = 2;
            break;
        case Keyword::Clvmgf:
            def.next.vmerge = 1;
            break;
        case Keyword::Clvmrg:
            def.next.vmerge = 2;
            break;
        case Keyword::Clvertalc:
            def.next.valign = 1;
            break;
        case Keyword::Clvertalb:
            def.next.valign = 2;
            break;
        case Keyword::Clvertalt:
            def.next.valign = 0;
            break;
        case Keyword::Clcbpat:
            def.next.shading = t.param;
            break;
        case Keyword::Trgaph:
            def.gap = t.param;
            break;
        case Keyword::Trleft:
            def.left = t.param;
            break;
        case Keyword::Trql:
            def.align = 0;
            break;
        case Keyword::Trqc:
            def.align = 1;
            break;
        case Keyword::Trqr:
            def.align = 2;
            break;
        case Keyword::ParaBorder:
            borderTarget_ = BorderTarget::Paragraph;
            break;
        case Keyword::ParaBorderBottom:
            borderTarget_ = BorderTarget::ParagraphBottom;
            para.bottomBorder = Border{};
            break;
        case Keyword::CellBorderTop:
        case Keyword::CellBorderLeft:
        case Keyword::CellBorderBottom:
        case Keyword::CellBorderRight:
            borderTarget_ = BorderTarget::Cell;
            borderSide_ = Side(int(k) - int(Keyword::CellBorderTop));
            def.next.borders[borderSide_] = Border{};
            break;
        case Keyword::RowBorder:
            borderTarget_ = BorderTarget::Row;
            break;
        case Keyword::BorderStyle:
        case Keyword::BorderNone:
            if (borderTarget_ == BorderTarget::Row) def.border = k == Keyword::BorderStyle;
            if (Border* b = TargetBorder(para))
                b->line = k == Keyword::BorderNone ? BorderLine::None : BorderLineOf(t.text);
            break;
        case Keyword::BorderWidth:
            if (Border* b = TargetBorder(para)) b->width = int16_t(std::clamp(t.param, 0, 255));
            break;
        case Keyword::BorderColor:
            if (Border* b = TargetBorder(para))
                b->color = int16_t(std::clamp(t.param, -1, kMaxColors));
            break;
        default:
            break;
    }
}

}  // namespace rtf
