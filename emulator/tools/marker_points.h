// The coded circle markers of one view located in 3-D: detected in an image and read from the
// point map organised on that image's pixels.
#pragma once

#include <map>
#include <vector>

#include <Eigen/Core>

#include "store/store.h"
#include "QOB/QOB.h"

namespace qobemu::vision {

// How far (pixels) a detected centre may be off the image of the true centre without noise; a
// pair's tolerance in a fit is never below this many pixels' extent of the views involved.
constexpr double kCentrePixels = 0.2;

struct MarkerPoint {
    Eigen::Vector2d pixel = Eigen::Vector2d::Zero();  // sub-pixel image position of the centre
    Eigen::Vector3d point = Eigen::Vector3d::Zero();  // 3-D centre in the point map's frame
    double pixel_size = 0;                            // surface extent of one pixel there (mm)
};

// The markers of the type found in the image whose code occurs once in it, by code, with their
// 3-D centres (marker_centres.h); markers without enough valid points around their centre are
// left out. The image must lie on the point map's pixel grid (same size); `which` names the view
// in the message otherwise ("the first image is 640 x 512 pixels but its point map ...").
// False with the last error set as "<operation>: <reason>".
bool marker_points(const char* operation, const char* which, PointMapObject& point_map,
                   ImageObject& image, const QOB::CodedCircleMarkerType& type,
                   std::map<int, MarkerPoint>* points);

// The markers seen in both views, paired by code (ascending): their 3-D centres in each view's
// frame and, per pair, the tolerance floor of a rigid fit (kCentrePixels of both views' pixel
// extents, mm).
struct MarkerPairs {
    std::vector<int> codes;
    std::vector<Eigen::Vector3d> first, second;
    std::vector<double> floors;
};
MarkerPairs pair_by_code(const std::map<int, MarkerPoint>& first,
                         const std::map<int, MarkerPoint>& second);

}  // namespace qobemu::vision
