// The capture pipeline: what a device's cameras record of its scene for one set of settings.
// Pure computation over read-only inputs; the camera object (x1_camera.h) owns the state, checks
// the options, and copies a Frame into its camera-owned results.
//
// A 3-D capture, in order: trace every pixel's ray into the scene and light what it meets from
// the projector (geometry.h); measure each pixel (measure.h: validity, confidence, noise, flying
// pixels; ROI, confidence threshold and truncation); remove noise (outliers.h); smooth and
// bilateral-filter the noise (filters.h); scale the points by 1 + scale_error about the
// reference camera's origin and truncate again (filters move points slightly); estimate normals
// (normals.h); downsample (downsample.h); apply the output transform to points and normals.
// On a two-camera device a pixel also needs the right camera to see its surface (stereo.h; under
// "patterns" the stereo matching itself decides, pattern_stereo.h), and the correspondence map
// projects each measured point, before the scale error, into the right image (unsmoothed, under
// "patterns", where the matching found the pixel). Depth is z in the reference camera's frame after
// the scale error (the truncation compares that depth), confidence is 0 where a point is invalid.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "devices/device_profile.h"
#include "render/optics.h"
#include "render/truth.h"
#include "scene/scene.h"
#include "QOB/QOB.h"

namespace qobemu {
namespace camera {

// Where the device stands in its world for one capture.
struct World {
    std::shared_ptr<const scene::Scene> scene;
    geometry::Rigid ref_to_scene;  // the device's pose followed by k drift motions
    double scale_error = 0.0;      // reported points scaled by (1 + s) about the reference origin
    bool noise = true;
    double ambient = 1.0;         // the scene's ambient light, a factor on photometry.h's A
    std::uint64_t noise_key = 0;  // from (seed, serial, k): the same key, the same noise
    devices::Fidelity fidelity = devices::Fidelity::kAnalytic;
};

// One exposure of a 3-D capture; an HDR capture merges up to three.
struct Exposure {  // HDR: ranges as the capture options allow; the pipeline clamps nothing
    double time_ms = 11.0;
    double gain_db = 0.0;
    int projector_brightness = 240;  // 1 to 240
    int scan_times = 1;              // patterns repeated and averaged
};

struct Request3D {
    QOB::CaptureMode mode = QOB::CaptureMode_Normal;
    std::vector<Exposure> exposures;  // one, or the HDR set
    double gamma = 1.0;
    int light_contrast_threshold = 3;
    double confidence_threshold = 0.0;
    QOB::ROI roi;  // width or height 0: the whole image
    double truncate_z_min = -9999.0;
    double truncate_z_max = 9999.0;
    QOB::SmoothnessLevel smoothness = QOB::SmoothnessLevel_Off;
    double smooth_sigma = 1.75;
    int bilateral_kernel = 0;
    double bilateral_depth_sigma = 0.0;
    double bilateral_space_sigma = 0.0;
    bool auto_bilateral = true;
    bool auto_noise_removal = true;
    double noise_removal_distance = 0.0;
    int noise_removal_points = 40;
    double downsample_distance = 0.0;
    bool calc_normal = false;
    unsigned normal_radius = 5;
    // Reference camera frame -> output frame, applied to points; its linear part turns normals.
    Eigen::Matrix4d output = Eigen::Matrix4d::Identity();
    double balance[3] = {1.0, 1.0, 1.0};                   // red, green, blue ratios
    QOB::ProjectorColor color = QOB::ProjectorColor_Blue;  // the fringes' colour; White: all three
    // Render the 2-D image too; a camera that renders it with capture_2d anyway (under the 2-D
    // settings) saves the time with false, and gets a black image of full size.
    bool image = true;
    // Two-camera devices: fill Frame::correspondence (else it is NaN).
    bool correspondence = false;
};

struct Request2D {
    double time_ms = 11.0;
    double gain_db = 0.0;
    double gamma = 1.0;
    bool projector = true;  // lit by the projector (white), or by ambient light only
    int projector_brightness = 240;
    double balance[3] = {1.0, 1.0, 1.0};
    QOB::ProjectorColor color = QOB::ProjectorColor_White;  // the projector's light
};

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> image;  // BGR8, width * height * 3
    std::vector<double> points;        // x, y, z per pixel, NaN where invalid
    std::vector<double> normals;       // x, y, z per pixel when asked for, else empty
    std::vector<double> depth;         // z in the reference camera frame, NaN where invalid
    std::vector<double> confidence;    // 0 to 1, 0 where invalid
    // Two-camera devices: per pixel (x, y) in the right image, NaN where invalid; else empty.
    std::vector<double> correspondence;
    double acquisition_ms = 0.0;  // how long a real device would expose and project
    // What a 3-D capture of a scene truly saw (null for a 2-D capture or a replayed frame).
    std::shared_ptr<const Truth> truth;
};

// Fills everything; the image is the 2-D image under the first exposure's time, gain and
// brightness (projector on) and the request's gamma and balance. The Frame's vectors are
// reassigned (their memory reused when a camera passes the same Frame again).
void capture_3d(const Optics& optics, const World& world, const Request3D& request, Frame* out);
// Fills only the image (and acquisition_ms: the exposure plus one readout).
void capture_2d(const Optics& optics, const World& world, const Request2D& request, Frame* out);

// Steps of a 3-D capture that also serve frames that were not traced (a replayed recording):
// a pixel made invalid (NaN point, normal and depth, confidence 0); the request's downsampling
// (points whose depth is NaN count as invalid); the output transform of points and normals.
void drop_pixel(std::size_t i, Frame* out);
void downsample_frame(const Request3D& request, Frame* out);
void transform_output(const Request3D& request, Frame* out);

}  // namespace camera
}  // namespace qobemu
