#include "camera/results.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

namespace qobemu {
namespace camera {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::size_t pixels_of(const QOB::Size& size) {
    return static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
}

}  // namespace

bool CameraResults::allocate(const QOB::Size& full_size, bool stereo) {
    size_ = full_size;
    stereo_ = stereo;
    // Each step only after the one before succeeded, so the first failure's error stands.
    image_ = make_camera_image(QOB::ImageType::BGR8, full_size);
    pixels_ = find_image(image_);
    if (pixels_) point_map_ = make_camera_point_map(QOB::PointMapType::PointsNormals, full_size);
    points_ = find_point_map(point_map_);
    if (points_) depth_map_ = make_camera_depth_map(full_size);
    depth_ = find_depth_map(depth_map_);
    if (depth_) confidence_map_ = make_camera_confidence_map(full_size);
    confidence_ = find_confidence_map(confidence_map_);
    if (stereo && confidence_) right_image_ = make_camera_image(QOB::ImageType::BGR8, full_size);
    right_pixels_ = find_image(right_image_);
    if (right_pixels_) correspond_map_ = make_camera_correspond_map(full_size);
    correspondence_ = find_correspond_map(correspond_map_);
    if (!pixels_ || !points_ || !depth_ || !confidence_ ||
        (stereo && (!right_pixels_ || !correspondence_))) {
        end();
        return false;
    }
    // Nothing measured yet: no valid point, no depth (the store zeroes, which would read as
    // points at the origin). The objects are in their tables already, so any handle that names
    // them (a forged one too) may reach them meanwhile: under their mutexes.
    const std::size_t n = pixels_of(full_size);
    {
        std::lock_guard<std::mutex> lock(points_->mutex);
        std::fill(points_->points, points_->points + 3 * n, kNaN);
        std::fill(points_->normals, points_->normals + 3 * n, kNaN);
    }
    {
        std::lock_guard<std::mutex> lock(depth_->mutex);
        std::fill(depth_->values, depth_->values + n, kNaN);
    }
    if (correspondence_) {
        std::lock_guard<std::mutex> lock(correspondence_->mutex);
        std::fill(correspondence_->values, correspondence_->values + 2 * n, kNaN);
    }
    return true;
}

void CameraResults::end() {
    // The all-zero handle of an object never made names nothing and ends nothing. The handles
    // are kept, not cleared: calls already past the camera lookup may still read them (they name
    // nothing now, and ending them again does nothing).
    end_camera_object(image_);
    end_camera_object(point_map_);
    end_camera_object(depth_map_);
    end_camera_object(confidence_map_);
    end_camera_object(right_image_);
    end_camera_object(correspond_map_);
}

bool CameraResults::fits(const Frame& frame, bool three_d) const {
    const std::size_t n = pixels_of(size_);
    if (!pixels_ || frame.width != size_.width || frame.height != size_.height) return false;
    if (!three_d) return frame.image.size() == 3 * n;
    return points_ && depth_ && confidence_ && frame.points.size() == 3 * n &&
           (frame.normals.empty() || frame.normals.size() == 3 * n) && frame.depth.size() == n &&
           frame.confidence.size() == n;
}

bool CameraResults::store_2d(const Frame& frame, int camera) {
    if (!fits(frame, false)) return false;
    ImageObject* target = camera == 0 ? pixels_.get() : right_pixels_.get();
    if (!target) return false;
    std::lock_guard<std::mutex> lock(target->mutex);
    set_current_size(*target, QOB::ImageType::BGR8, size_);
    std::memcpy(target->pixels, frame.image.data(), frame.image.size());
    return true;
}

bool CameraResults::store_3d(const Frame& frame, const Frame& image) {
    if (!fits(frame, true) || !fits(image, false)) return false;
    store_2d(image);
    const std::size_t n = pixels_of(size_);
    {
        std::lock_guard<std::mutex> lock(points_->mutex);
        set_current_size(*points_, size_);
        std::memcpy(points_->points, frame.points.data(), 3 * n * sizeof(double));
        if (frame.normals.empty()) {
            std::fill(points_->normals, points_->normals + 3 * n, kNaN);
        } else {
            std::memcpy(points_->normals, frame.normals.data(), 3 * n * sizeof(double));
        }
    }
    {
        std::lock_guard<std::mutex> lock(depth_->mutex);
        set_current_size(*depth_, size_);
        std::memcpy(depth_->values, frame.depth.data(), n * sizeof(double));
    }
    {
        std::lock_guard<std::mutex> lock(confidence_->mutex);
        set_current_size(*confidence_, size_);
        std::memcpy(confidence_->values, frame.confidence.data(), n * sizeof(double));
    }
    if (!correspondence_) return true;
    std::lock_guard<std::mutex> lock(correspondence_->mutex);
    set_current_size(*correspondence_, size_);
    if (frame.correspondence.size() == 2 * n) {
        std::memcpy(correspondence_->values, frame.correspondence.data(), 2 * n * sizeof(double));
    } else {
        std::fill(correspondence_->values, correspondence_->values + 2 * n, kNaN);
    }
    return true;
}

}  // namespace camera
}  // namespace qobemu
