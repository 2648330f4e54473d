// A host-owned EditView of a chosen number of rows, as the kernel expects it: the view record
// followed by one RowState per row, zeroed, in storage that lives as long as the object.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "ekernel.h"

namespace ekhost {

class ViewBuffer {
public:
    // shownTopLine starts at 1, as after the host painted the top of the text.
    explicit ViewBuffer(int32_t height = 25, int16_t width = 80)
        : bytes_(EK_VIEW_SIZE(height > 0 ? height : 0), 0) {
        EditView *v = get();
        v->height = height;
        v->width = width;
        v->shownTopLine = 1;
    }
    ViewBuffer(const ViewBuffer &) = delete;
    ViewBuffer &operator=(const ViewBuffer &) = delete;

    EditView *get() { return reinterpret_cast<EditView *>(bytes_.data()); }
    EditView *operator->() { return get(); }
    operator EditView *() { return get(); }

    int32_t height() const { return reinterpret_cast<const EditView *>(bytes_.data())->height; }
    // Row i of the window (0 to height - 1); the records are packed, so copy before comparing.
    RowState row(int i) const {
        RowState r;
        std::memcpy(&r, rowAddress(i), sizeof r);
        return r;
    }
    // What the host does after repainting: every row back to shift 0, clean.
    void clearRows() { std::memset(rowAddress(0), 0, static_cast<size_t>(height()) * sizeof(RowState)); }

private:
    uint8_t *rowAddress(int i) const {
        return const_cast<uint8_t *>(bytes_.data()) + EK_VIEW_SIZE(0) + static_cast<size_t>(i) * sizeof(RowState);
    }
    std::vector<uint8_t> bytes_;
};

}  // namespace ekhost
