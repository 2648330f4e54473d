// Repaint planning from the kernel's row account.
#include "row_planner.h"

#include <cstddef>
#include <cstring>
#include <map>

namespace ekedit {

namespace {

uint8_t *rowAddress(const EditView *view, int r) {
    auto *base = reinterpret_cast<uint8_t *>(const_cast<EditView *>(view));
    return base + EK_VIEW_SIZE(0) + static_cast<size_t>(r) * sizeof(RowState);
}

constexpr int kAmbiguous = -2;

}  // namespace

RowState viewRow(const EditView *view, int r) {
    RowState row;
    std::memcpy(&row, rowAddress(view, r), sizeof row);
    return row;
}

void clearViewRows(EditView *view) {
    if (view->height > 0) std::memset(rowAddress(view, 0), 0, static_cast<size_t>(view->height) * sizeof(RowState));
}

std::vector<RowPlan> planRows(const PaintedWindow &painted, const EditView *view, int rows, int cols) {
    std::vector<RowPlan> plan(rows > 0 ? static_cast<size_t>(rows) : 0);
    if (!painted.valid || painted.left != view->leftColumn || painted.cols != cols || painted.rows != rows)
        return plan;  // all repaint

    const int kernelRows = view->height > 0 ? view->height : 0;

    // The line each painted row's content belongs to now.
    std::map<int32_t, int> sourceOfLine;
    for (int r = 0; r < painted.rows; ++r) {
        int32_t shift = r < kernelRows ? viewRow(view, r).shift : 0;
        int32_t line = painted.top + r + shift;
        auto it = sourceOfLine.find(line);
        if (it == sourceOfLine.end()) sourceOfLine.emplace(line, r);
        else it->second = kAmbiguous;
    }

    // Lines to repaint, from which column. When lines were inserted or removed above the window
    // during the list, a row marked before that moved its window cannot be told from one marked
    // after: both readings are taken.
    std::map<int32_t, int16_t> dirtyFrom;
    auto markDirty = [&](int32_t line, int16_t column) {
        auto it = dirtyFrom.find(line);
        if (it == dirtyFrom.end() || it->second > column) dirtyFrom[line] = column;
    };
    for (int k = 0; k < kernelRows; ++k) {
        int16_t column = viewRow(view, k).dirtyColumn;
        if (column == 0) continue;
        markDirty(view->shownTopLine + k, column);
        if (view->shownTopLine != painted.top) markDirty(painted.top + k, column);
    }

    for (int r = 0; r < rows; ++r) {
        int32_t line = view->topLine + r;
        auto src = sourceOfLine.find(line);
        if (src == sourceOfLine.end() || src->second == kAmbiguous) continue;  // repaint
        RowPlan &p = plan[static_cast<size_t>(r)];
        p.source = src->second;
        auto dirty = dirtyFrom.find(line);
        if (dirty == dirtyFrom.end()) {
            p.kind = RowPlan::keep;
        } else if (dirty->second <= painted.left) {
            p = RowPlan{};  // dirty from the first shown column or before: the whole row
        } else {
            p.kind = RowPlan::patch;
            p.fromColumn = dirty->second;
        }
    }
    return plan;
}

}  // namespace ekedit
