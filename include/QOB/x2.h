// The two-camera device and its option records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data.h"
#include "device.h"
#include "enums.h"
#include "export.h"
#include "geometry.h"
#include "handle.h"

namespace QOB {

// Holds one device handle and offers the device's operations as calls that take or fill plain
// records. Create makes the object from a Device, and Destroy takes it by reference. Capture, scan
// and save calls read a CaptureOptions through a const reference, while the load and
// automatic-setting calls write into one the caller owns. Many calls report success as a bool and
// hand results back through references or pointers, so the caller must supply that storage. The
// static assertions at the end pin the record layouts, so a field that moves stops the build.
class QOB_API X2 {
public:
    // The initializers are the only source of defaults: a new record starts from them, also when
    // Python creates one. The struct checks no ranges and stores whatever it is given. Changing a
    // default moves no offset, so the layout assertions will not notice it.
    struct CaptureOptions {
        CameraID transform_to_camera = CameraID_0;
        std::int32_t projector_brightness = 240;
        bool calc_normal = false;
        std::uint32_t calc_normal_radius = 5;
        std::int32_t light_contrast_threshold = 3;
        std::int32_t edge_noise_reduction_threshold = 2;
        std::int32_t exposure_time_2d = 11;
        std::int32_t exposure_time_3d = 11;
        float gain_2d = 0.0f;
        float gain_3d = 0.0f;
        std::int32_t hdr_exposure_times = 0;
        // Each HDR array has exactly three slots, and they are separate from hdr_exposure_times.
        // That field starts at 0 although the slots here already hold 11, 20 and 50, and writing a
        // slot does not change it.
        std::int32_t hdr_exposure_time_content[3] = {11, 20, 50};
        float hdr_gain_content[3] = {0.0f, 0.0f, 0.0f};
        std::int32_t hdr_projector_brightness_content[3] = {240, 240, 240};
        float gamma_2d = 1.0f;
        float gamma_3d = 1.0f;
        ProjectorColor projector_color = ProjectorColor_Blue;
        bool use_projector_capturing_2d_image = true;
        SmoothnessLevel smoothness = SmoothnessLevel_Off;
        bool use_auto_noise_removal = true;
        double noise_removal_distance = 0.0;
        std::int32_t noise_removal_point_number = 40;
        double downsample_distance = 0.0;
        CaptureMode capture_mode = CaptureMode_Normal;
        double confidence_threshold = 0.0;
        std::int32_t scan_times = 1;
        std::int32_t hdr_scan_times_content[3] = {1, 1, 1};
        std::int32_t bilateral_filter_kernal_size = 0;
        double bilateral_filter_depth_sigma = 0.0;
        double bilateral_filter_space_sigma = 0.0;
        std::int32_t line_scanner_scan_time_ms = 1000;
        std::int32_t line_scanner_exposure_time_us = 300;
        std::int32_t line_scanner_min_distance = 0;
        std::int32_t line_scanner_max_distance = 0;
        bool correspond2d = false;
        // The default needs the unsigned type: 32768 is one more than a signed 16-bit integer can
        // hold.
        std::uint16_t line_scanner_laser_position = 32768;
        bool use_auto_bilateral_filter = true;
        std::int32_t reflection_filter_threshold = 0;
        double smooth_sigma = 1.75;
        ROI roi;
    };

    struct CustomTransformOptions {
        // The fixed 32-bit underlying type keeps coordinate_select at four bytes. Four bytes of
        // padding follow, since the doubles of transform start at offset 8.
        enum CoordinateSelect : std::uint32_t {
            CoordinateSelect_Disabled = 0,
            CoordinateSelect_CameraLeft = 1,
            CoordinateSelect_CameraRight = 2,
            CoordinateSelect_CaliBoard = 3,
        };
        CoordinateSelect coordinate_select = CoordinateSelect_Disabled;
        // The identity matrix, with ones at entries 0, 5, 10 and 15. It reads the same by rows or
        // by columns, so this default does not show which order the entries use.
        double transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    };

    static X2 Create(const Device& device);
    // Takes a non-const reference, so the call can change the handle inside the caller's own
    // object. Passing a copy would leave the original's handle as it was.
    static void Destroy(X2& camera);
    bool Open();
    bool IsOpen();
    void Close();
    bool IsValid();
    bool IsPhysicallyConnected();
    bool Capture(const CaptureOptions& options);
    bool Capture();
    bool StartFixedLineScan(const CaptureOptions& options);
    bool StartFixedLineScan();
    PointMap GetFixedLineScanPointMap();
    // Writes into the caller's map and returns a separate success flag. The overload without
    // arguments has only the returned map to report with.
    bool GetFixedLineScanPointMap(PointMap& point_map);
    bool StopFixedLineScan();
    bool Capture2D(CameraID camera, const CaptureOptions& options);
    bool Capture2D(CameraID camera);
    bool SetBandwidth(float bandwidth);
    bool SetCustomTransformation(const CustomTransformOptions& options);
    bool GetCustomTransformation(CustomTransformOptions& options);
    Image GetImage(CameraID camera);
    PointMap GetPointMap();
    ConfidenceMap GetConfidenceMap();
    CorrespondMap GetCorrespondMap();
    DepthMap GetDepthMap();
    bool AutoWhiteBalance(int frames, const CaptureOptions& options, const ROI& roi);
    bool GetExtrinsicMatrix(CameraID camera, float* matrix);
    // The pointers carry no lengths, so the caller must provide enough room. The Python wrapper
    // passes nine floats for camera_matrix and five for distortion, all preset to zero.
    bool GetIntrinsicParameters(CameraID camera, float* camera_matrix, float* distortion);
    bool GetExposureTimeRange(int* min_value, int* max_value);
    bool GetGainRange(float* min_value, float* max_value);
    bool GetGammaRange(float* min_value, float* max_value);
    bool GetCameraTemperature(CameraID camera, CameraTempSelector selector, float& temperature);
    bool SaveCaptureOptionParameters(const CaptureOptions& options);
    bool LoadCaptureOptionParameters(CaptureOptions& options);
    // The options argument is both input and output. The Python wrapper therefore passes a copy of
    // the caller's record and returns that copy, which leaves the original unchanged.
    bool GetAutoCaptureSetting(CaptureOptions& options, const ROI& roi);
    bool GetAutoHdrCaptureSetting(CaptureOptions& options, const ROI& roi);
    bool GetAutoNoiseRemovalSetting(CaptureOptions& options);
    bool LoadSettingFromFile(const char* file_name);
    bool SaveSettingToFile(const char* file_name);
    bool CheckRoi(ROI roi);
    ROI AutoAdjustRoi(ROI roi);
    bool GetRoiRange(ROIRange& range);
    bool OpenProtectiveCover();
    bool CloseProtectiveCover();
    bool ResetProtectiveCover();
    bool OpenProtectiveCoverAsync();
    bool CloseProtectiveCoverAsync();
    bool GetProtectiveCoverStatus(ProtectiveCoverStatus& status);

private:
    // The only data member, so it alone accounts for the 8 bytes and 4-byte alignment asserted
    // below. Another field or a first virtual method would break that assertion.
    HandleValue handle_;
};

static_assert(sizeof(X2) == 8 && alignof(X2) == 4, "X2 layout");

namespace layout_x2 {
using O = X2::CaptureOptions;
static_assert(sizeof(O) == 240 && alignof(O) == 8, "X2::CaptureOptions layout");
static_assert(offsetof(O, transform_to_camera) == 0, "transform_to_camera");
static_assert(offsetof(O, projector_brightness) == 4, "projector_brightness");
static_assert(offsetof(O, calc_normal) == 8, "calc_normal");
// calc_normal takes one byte at offset 8, and three bytes of padding bring this field to 12. A new
// one-byte field placed in that gap would move nothing and pass every assertion here.
static_assert(offsetof(O, calc_normal_radius) == 12, "calc_normal_radius");
static_assert(offsetof(O, light_contrast_threshold) == 16, "light_contrast_threshold");
static_assert(offsetof(O, edge_noise_reduction_threshold) == 20, "edge_noise_reduction_threshold");
static_assert(offsetof(O, exposure_time_2d) == 24, "exposure_time_2d");
static_assert(offsetof(O, exposure_time_3d) == 28, "exposure_time_3d");
static_assert(offsetof(O, gain_2d) == 32, "gain_2d");
static_assert(offsetof(O, gain_3d) == 36, "gain_3d");
static_assert(offsetof(O, hdr_exposure_times) == 40, "hdr_exposure_times");
static_assert(offsetof(O, hdr_exposure_time_content) == 44, "hdr_exposure_time_content");
static_assert(offsetof(O, hdr_gain_content) == 56, "hdr_gain_content");
static_assert(offsetof(O, hdr_projector_brightness_content) == 68,
              "hdr_projector_brightness_content");
static_assert(offsetof(O, gamma_2d) == 80, "gamma_2d");
static_assert(offsetof(O, gamma_3d) == 84, "gamma_3d");
static_assert(offsetof(O, projector_color) == 88, "projector_color");
static_assert(offsetof(O, use_projector_capturing_2d_image) == 92,
              "use_projector_capturing_2d_image");
static_assert(offsetof(O, smoothness) == 96, "smoothness");
static_assert(offsetof(O, use_auto_noise_removal) == 100, "use_auto_noise_removal");
static_assert(offsetof(O, noise_removal_distance) == 104, "noise_removal_distance");
static_assert(offsetof(O, noise_removal_point_number) == 112, "noise_removal_point_number");
// The integer before it ends at 116, but a double aligned to 8 bytes has to start at 120.
static_assert(offsetof(O, downsample_distance) == 120, "downsample_distance");
static_assert(offsetof(O, capture_mode) == 128, "capture_mode");
static_assert(offsetof(O, confidence_threshold) == 136, "confidence_threshold");
static_assert(offsetof(O, scan_times) == 144, "scan_times");
static_assert(offsetof(O, hdr_scan_times_content) == 148, "hdr_scan_times_content");
static_assert(offsetof(O, bilateral_filter_kernal_size) == 160, "bilateral_filter_kernal_size");
static_assert(offsetof(O, bilateral_filter_depth_sigma) == 168, "bilateral_filter_depth_sigma");
static_assert(offsetof(O, bilateral_filter_space_sigma) == 176, "bilateral_filter_space_sigma");
static_assert(offsetof(O, line_scanner_scan_time_ms) == 184, "line_scanner_scan_time_ms");
static_assert(offsetof(O, line_scanner_exposure_time_us) == 188, "line_scanner_exposure_time_us");
static_assert(offsetof(O, line_scanner_min_distance) == 192, "line_scanner_min_distance");
static_assert(offsetof(O, line_scanner_max_distance) == 196, "line_scanner_max_distance");
static_assert(offsetof(O, correspond2d) == 200, "correspond2d");
// correspond2d ends at 201, one padding byte aligns this two-byte field at 202, and the next bool
// follows directly at 204.
static_assert(offsetof(O, line_scanner_laser_position) == 202, "line_scanner_laser_position");
static_assert(offsetof(O, use_auto_bilateral_filter) == 204, "use_auto_bilateral_filter");
static_assert(offsetof(O, reflection_filter_threshold) == 208, "reflection_filter_threshold");
static_assert(offsetof(O, smooth_sigma) == 216, "smooth_sigma");
// The preceding double fills 216 to 223. With a total size of 240, 16 bytes remain for roi and any
// tail padding.
static_assert(offsetof(O, roi) == 224, "roi");

using T = X2::CustomTransformOptions;
static_assert(sizeof(T) == 136 && alignof(T) == 8, "X2::CustomTransformOptions layout");
static_assert(offsetof(T, coordinate_select) == 0, "coordinate_select");
static_assert(offsetof(T, transform) == 8, "transform");
}  // namespace layout_x2

}  // namespace QOB
