// The rigid transform between two cameras from the coded circle markers both of them see.
#pragma once

#include "store/store.h"
#include "QOB/QOB.h"
#include "vision/rigid_fit.h"

namespace qobemu::vision {

// Direction: the motion maps a point of the FIRST point map's frame into the SECOND's,
// p2 = R p1 + t (t in mm), so TransformPointCloud(R, t, first) brings the first cloud onto the
// second.
//
// Each image is searched for markers of the type; a code seen more than once in one image is
// ambiguous and left out; each marker's 3-D centre comes from its point map (marker_centres.h),
// and markers without enough valid points around their centre are left out. The markers common
// to both images give the motion (fit_rigid_robust). Each image must lie on its point map's pixel
// grid (same size).
//
// The number of markers the motion was fitted to, or a negative code with the last error set as
// "<operation>: <reason>": kNotFound when fewer than 3 markers are common to both images,
// kInvalidArgument when they lie on one line or an image and its point map differ in size,
// others when an object cannot be read.
int two_camera_transform(const char* operation, PointMapObject& point_map1, ImageObject& image1,
                         PointMapObject& point_map2, ImageObject& image2,
                         const QOB::CodedCircleMarkerType& type, geometry::Rigid* motion);

}  // namespace qobemu::vision
