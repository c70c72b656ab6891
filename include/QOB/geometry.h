// The small geometry records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QOB {

// Each union gives one integer two names, so Size(640, 480) reads as width or cols 640 and height
// or rows 480. Writing either name changes both.
struct Size {
    Size() = default;
    Size(std::int32_t w, std::int32_t h) : width(w), height(h) {}
    union {
        std::int32_t width = 0;
        std::int32_t cols;
    };
    union {
        std::int32_t height = 0;
        std::int32_t rows;
    };
};

// The constructor's order is position first, then extent; all four are plain integers, so swapped
// arguments still compile.
struct ROI {
    ROI() = default;
    ROI(std::int32_t x_, std::int32_t y_, std::int32_t w, std::int32_t h)
        : x(x_), y(y_), width(w), height(h) {}
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Without constructors this can be initialised as an aggregate in declaration order, so reordering
// fields would silently change the meaning of such initialisers.
struct ROIRange {
    std::int32_t x_step = 0;
    std::int32_t y_step = 0;
    std::int32_t width_step = 0;
    std::int32_t height_step = 0;
    std::int32_t width_min = 0;
    std::int32_t height_min = 0;
    std::int32_t width_max = 0;
    std::int32_t height_max = 0;
};

// These records pass between callers and the SDK as raw memory, so size and offsets are fixed. The
// cols and rows checks also prove that the second names share storage with the first.
static_assert(sizeof(Size) == 8 && alignof(Size) == 4, "Size layout");
static_assert(offsetof(Size, width) == 0 && offsetof(Size, cols) == 0, "Size.width");
static_assert(offsetof(Size, height) == 4 && offsetof(Size, rows) == 4, "Size.height");

static_assert(sizeof(ROI) == 16 && alignof(ROI) == 4, "ROI layout");
static_assert(offsetof(ROI, x) == 0 && offsetof(ROI, y) == 4, "ROI.x, ROI.y");
static_assert(offsetof(ROI, width) == 8 && offsetof(ROI, height) == 12, "ROI.width, ROI.height");

static_assert(sizeof(ROIRange) == 32 && alignof(ROIRange) == 4, "ROIRange layout");
static_assert(offsetof(ROIRange, x_step) == 0 && offsetof(ROIRange, y_step) == 4, "ROIRange steps");
static_assert(offsetof(ROIRange, width_step) == 8 && offsetof(ROIRange, height_step) == 12,
              "ROIRange size steps");
static_assert(offsetof(ROIRange, width_min) == 16 && offsetof(ROIRange, height_min) == 20,
              "ROIRange minimum");
static_assert(offsetof(ROIRange, width_max) == 24 && offsetof(ROIRange, height_max) == 28,
              "ROIRange maximum");

}  // namespace QOB
