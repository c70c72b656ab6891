// The results a camera owns: a BGR8 image, a point map with normals, a depth map and a confidence
// map, allocated once at the full sensor size when the camera is made and overwritten in place by
// each capture, so a view taken earlier shows the newest data. Before the first capture the image
// is black, points, normals and depth are NaN and confidence is 0. The point map always has
// normals; they are NaN unless the capture computed them (calc_normal).
//
// The camera keeps its own references to the objects, so a capture in flight never writes into
// freed memory even if the camera ends meanwhile.
#pragma once

#include <memory>

#include "store/store.h"
#include "render/pipeline.h"
#include "QOB/QOB.h"

namespace qobemu {
namespace camera {

class CameraResults {
public:
    // False with the last error set when memory is short or the size is refused; nothing is
    // left allocated then.
    // stereo: a two-camera device's, with a right image and a correspondence map too.
    bool allocate(const QOB::Size& full_size, bool stereo = false);
    // Ends every object (their handles become invalid). Safe to call more than once.
    void end();

    // Copies frames of the full size in: the 3-D results of one, the image of another (the same
    // frame or a 2-D capture). False when a frame does not fit (nothing changes).
    bool store_3d(const Frame& frame, const Frame& image);
    // camera 1: the right image of a stereo device.
    bool store_2d(const Frame& image, int camera = 0);

    QOB::Image image() const { return image_; }
    QOB::PointMap point_map() const { return point_map_; }
    QOB::DepthMap depth_map() const { return depth_map_; }
    QOB::ConfidenceMap confidence_map() const { return confidence_map_; }
    QOB::Image right_image() const { return right_image_; }
    QOB::CorrespondMap correspond_map() const { return correspond_map_; }
    // The point map object itself (the camera reads its points back for tuning).
    const std::shared_ptr<PointMapObject>& points() const { return points_; }

private:
    bool fits(const Frame& frame, bool three_d) const;
    bool stereo_ = false;

    QOB::Size size_;
    QOB::Image image_;
    QOB::PointMap point_map_;
    QOB::DepthMap depth_map_;
    QOB::ConfidenceMap confidence_map_;
    std::shared_ptr<ImageObject> pixels_;
    std::shared_ptr<PointMapObject> points_;
    std::shared_ptr<MapObject> depth_;
    std::shared_ptr<MapObject> confidence_;
    QOB::Image right_image_;
    QOB::CorrespondMap correspond_map_;
    std::shared_ptr<ImageObject> right_pixels_;
    std::shared_ptr<MapObject> correspondence_;
};

}  // namespace camera
}  // namespace qobemu
