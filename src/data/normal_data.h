// NormalData: the module's own record over a point map's normals.
#pragma once

#include "QOB/QOB.h"

namespace pyqob {

// A snapshot taken by PointMap.GetNormalDataPtr; it borrows the SDK's pointer and owns nothing.
struct NormalData {
    bool valid = false;         // the SDK's first answer was a non-null pointer
    double* normals = nullptr;  // the SDK's second answer
    QOB::Size size;             // the point map's size when the record was made
};

static_assert(sizeof(NormalData) == 24 && alignof(NormalData) == 8, "NormalData layout");

}  // namespace pyqob
