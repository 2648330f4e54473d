// Repaint planning: from what was painted through a view and the row account the kernel kept in
// it since (RowState shift and dirtyColumn), decide for each window row whether its painted
// content can be kept or moved, must be repainted from a column, or repainted whole.
//
// Painted row r showed line top + r; the kernel adds to its shift the lines inserted (or removes
// those deleted) above it, so that content now belongs to line top + r + shift. A dirty row k
// names line shownTopLine + k, in the numbering after the edits.
#pragma once

#include <cstdint>
#include <vector>

#include "ekernel.h"

namespace ekedit {

// What the host last painted through one view.
struct PaintedWindow {
    bool valid = false;  // false: nothing usable is on the screen
    int32_t top = 1;     // the line painted on row 0 (the shownTopLine the host set)
    int16_t left = 1;    // the visual column painted in the first screen column
    int rows = 0;        // screen rows and columns painted
    int cols = 0;
};

struct RowPlan {
    enum Kind : uint8_t {
        repaint,  // render the whole row
        keep,     // the content of painted row `source` is right as it is
        patch,    // take painted row `source`, then render from visual column `fromColumn` on
    };
    Kind kind = repaint;
    int source = -1;
    int16_t fromColumn = 1;

    bool operator==(const RowPlan &o) const {
        return kind == o.kind && source == o.source && (kind != patch || fromColumn == o.fromColumn);
    }
};

// Row r of a view (its RowState records are packed behind the head).
RowState viewRow(const EditView *view, int r);
// Every row back to shift 0, clean: what the host does after painting.
void clearViewRows(EditView *view);

// Plans `rows` window rows of `cols` columns for the view as the kernel left it (its topLine,
// leftColumn, shownTopLine and rows). Rows whose content cannot be placed with certainty (no
// painted row moved there, or two did) are repainted.
std::vector<RowPlan> planRows(const PaintedWindow &painted, const EditView *view, int rows, int cols);

}  // namespace ekedit
