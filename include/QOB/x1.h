// The one-camera device and its option records.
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

// Holds only a handle to the camera. A capture returns just success or failure, and its image and
// maps are then fetched through separate getters.
class QOB_API X1 {
public:
    // The defaults make a default-constructed record usable as it is. The record crosses the
    // binary interface as raw memory, so a new field, a changed type or a new order breaks the
    // offsets asserted below.
    struct CaptureOptions {
        bool calc_normal = false;
        bool transform_to_camera = true;
        std::int32_t filter_range = 0;
        // The bool sits at offset 8 and the double after it at 16, so 7 bytes between them are
        // padding.
        bool use_auto_noise_removal = true;
        double noise_removal_distance = 0.0;
        std::int32_t noise_removal_point_number = 40;
        std::int32_t light_contrast_threshold = 3;
        std::int32_t phase_filter_range = 0;
        std::int32_t exposure_time_2d = 11;
        std::int32_t exposure_time_3d = 11;
        std::int32_t projector_brightness = 240;
        float gain_2d = 0.0f;
        float gain_3d = 0.0f;
        std::int32_t hdr_exposure_times = 0;
        // The four hdr arrays have exactly three entries each, 12 bytes apiece, and fill offsets
        // 60 to 107 without gaps. Indexing by hdr_exposure_times must therefore stay within 3.
        std::int32_t hdr_exposure_time_content[3] = {11, 20, 50};
        float hdr_gain_content[3] = {0.0f, 0.0f, 0.0f};
        std::int32_t hdr_scan_times_content[3] = {1, 1, 1};
        std::int32_t hdr_projector_brightness_content[3] = {240, 240, 240};
        // The one unsigned count among the options: subtracting past 0 wraps to a huge value
        // instead of going negative.
        std::uint32_t calc_normal_radius = 5;
        float gamma_2d = 1.0f;
        float gamma_3d = 1.0f;
        bool use_projector_capturing_2d_image = true;
        SmoothnessLevel smoothness = SmoothnessLevel_Off;
        double downsample_distance = 0.0;
        CaptureMode capture_mode = CaptureMode_Normal;
        double confidence_threshold = 0.0;
        // Defaults to all zeros, so its width and height are 0 unless the caller sets them.
        ROI roi;
        // The default pair spans -9999 to 9999; a caller narrowing the range has to keep the
        // minimum below the maximum.
        double truncate_z_min = -9999.0;
        double truncate_z_max = 9999.0;
        // The spelling is part of the interface and is repeated in the offset assertion, so a
        // rename would break callers.
        std::int32_t bilateral_filter_kernal_size = 0;
        double bilateral_filter_depth_sigma = 0.0;
        double bilateral_filter_space_sigma = 0.0;
        std::int32_t scan_times = 1;
        bool use_auto_bilateral_filter = true;
        std::int32_t reflection_filter_threshold = 0;
        double smooth_sigma = 1.75;
    };

    // Selects a coordinate system and carries a 4 x 4 transform along with it. By default the
    // selection is Disabled and the transform is the identity.
    struct CustomTransformOptions {
        enum CoordinateSelect : std::uint32_t {
            CoordinateSelect_Disabled = 0,
            CoordinateSelect_Camera = 1,
            CoordinateSelect_CaliBoard = 2,
        };
        CoordinateSelect coordinate_select = CoordinateSelect_Disabled;
        // Ones at indices 0, 5, 10 and 15 form the identity. It reads the same by rows and by
        // columns, so this default does not show which order the SDK expects.
        double transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    };

    static X1 Create(const Device& device, CameraID camera);
    // Takes the camera by reference, unlike Device::Destroy and Image::Destroy, so the call is
    // able to change the caller's own handle.
    static void Destroy(X1& camera);
    bool Open();
    bool IsOpen();
    void Close();
    bool IsValid();
    bool IsPhysicallyConnected();
    bool Capture(const CaptureOptions& options);
    // Passes no options, so the caller's CaptureOptions have no part in this call; use the
    // overload above to apply them.
    bool Capture();
    bool Capture2D(const CaptureOptions& options);
    bool Capture2D();
    bool SetBandwidth(float bandwidth);
    bool SetCustomTransformation(const CustomTransformOptions& options);
    bool GetCustomTransformation(CustomTransformOptions& options);
    Image GetImage();
    // The range getters write through two pointers, minimum first, while the temperature getter
    // below uses a reference.
    bool GetExposureTimeRange(int* min_value, int* max_value);
    bool GetGainRange(float* min_value, float* max_value);
    bool GetGammaRange(float* min_value, float* max_value);
    bool GetCameraTemperature(CameraTempSelector selector, float& temperature);
    DepthMap GetDepthMap();
    PointMap GetPointMap();
    ConfidenceMap GetConfidenceMap();
    bool SetBalanceRatio(BalanceSelector selector, float ratio);
    bool GetBalanceRatio(BalanceSelector selector, float* ratio);
    bool GetBalanceRange(BalanceSelector selector, float* min_value, float* max_value);
    bool AutoWhiteBalance(int frames, const CaptureOptions& options, const ROI& roi);
    // Only a bare float pointer is passed, so the caller must provide room for the whole matrix.
    bool GetExtrinsicMatrix(float* matrix);
    bool GetIntrinsicParameters(float* camera_matrix, float* distortion);
    bool SaveCaptureOptionParameters(const CaptureOptions& options);
    bool LoadCaptureOptionParameters(CaptureOptions& options);
    // options is a non-const reference and receives the settings, so a caller that needs its old
    // values must copy them first. The same holds for the two functions below.
    bool GetAutoCaptureSetting(CaptureOptions& options, const ROI& roi);
    bool GetAutoHdrCaptureSetting(CaptureOptions& options, const ROI& roi);
    bool GetAutoNoiseRemovalSetting(CaptureOptions& options);
    bool LoadSettingFromFile(const char* file_name);
    bool SaveSettingToFile(const char* file_name);
    bool CheckRoi(ROI roi);
    // The region is passed by value, so the adjusted one is only in the return value and ignoring
    // it loses the adjustment.
    ROI AutoAdjustRoi(ROI roi);
    bool GetRoiRange(ROIRange& range);
    bool OpenProtectiveCover();
    bool CloseProtectiveCover();
    bool ResetProtectiveCover();
    // The Async forms return a bool like the plain ones, which does not give the cover's position;
    // GetProtectiveCoverStatus reports that, with Opening and Closing as states of their own.
    bool OpenProtectiveCoverAsync();
    bool CloseProtectiveCoverAsync();
    bool GetProtectiveCoverStatus(ProtectiveCoverStatus& status);

private:
    HandleValue handle_;
};

static_assert(sizeof(X1) == 8 && alignof(X1) == 4, "X1 layout");

namespace layout_x1 {
using O = X1::CaptureOptions;
// The last double starts at 224 and ends at 232, a multiple of the alignment of 8, so no padding
// follows it. The short alias O stays inside layout_x1 and does not spread into QOB.
static_assert(sizeof(O) == 232 && alignof(O) == 8, "X1::CaptureOptions layout");
static_assert(offsetof(O, calc_normal) == 0, "calc_normal");
static_assert(offsetof(O, transform_to_camera) == 1, "transform_to_camera");
static_assert(offsetof(O, filter_range) == 4, "filter_range");
static_assert(offsetof(O, use_auto_noise_removal) == 8, "use_auto_noise_removal");
// First of the gaps caused by doubles: use_auto_noise_removal ends at 9, and the next multiple of
// 8 is 16.
static_assert(offsetof(O, noise_removal_distance) == 16, "noise_removal_distance");
static_assert(offsetof(O, noise_removal_point_number) == 24, "noise_removal_point_number");
static_assert(offsetof(O, light_contrast_threshold) == 28, "light_contrast_threshold");
static_assert(offsetof(O, phase_filter_range) == 32, "phase_filter_range");
static_assert(offsetof(O, exposure_time_2d) == 36, "exposure_time_2d");
static_assert(offsetof(O, exposure_time_3d) == 40, "exposure_time_3d");
static_assert(offsetof(O, projector_brightness) == 44, "projector_brightness");
static_assert(offsetof(O, gain_2d) == 48, "gain_2d");
static_assert(offsetof(O, gain_3d) == 52, "gain_3d");
static_assert(offsetof(O, hdr_exposure_times) == 56, "hdr_exposure_times");
static_assert(offsetof(O, hdr_exposure_time_content) == 60, "hdr_exposure_time_content");
static_assert(offsetof(O, hdr_gain_content) == 72, "hdr_gain_content");
static_assert(offsetof(O, hdr_scan_times_content) == 84, "hdr_scan_times_content");
static_assert(offsetof(O, hdr_projector_brightness_content) == 96,
              "hdr_projector_brightness_content");
static_assert(offsetof(O, calc_normal_radius) == 108, "calc_normal_radius");
static_assert(offsetof(O, gamma_2d) == 112, "gamma_2d");
static_assert(offsetof(O, gamma_3d) == 116, "gamma_3d");
static_assert(offsetof(O, use_projector_capturing_2d_image) == 120,
              "use_projector_capturing_2d_image");
// The bool before it ends at 121, and the 4-byte enumeration moves up to 124.
static_assert(offsetof(O, smoothness) == 124, "smoothness");
static_assert(offsetof(O, downsample_distance) == 128, "downsample_distance");
static_assert(offsetof(O, capture_mode) == 136, "capture_mode");
// capture_mode ends at 140, so 4 bytes of padding precede this double.
static_assert(offsetof(O, confidence_threshold) == 144, "confidence_threshold");
// ROI takes 16 bytes, which puts truncate_z_min at 152 + 16 = 168; growing ROI would move each
// field after it.
static_assert(offsetof(O, roi) == 152, "roi");
static_assert(offsetof(O, truncate_z_min) == 168, "truncate_z_min");
static_assert(offsetof(O, truncate_z_max) == 176, "truncate_z_max");
static_assert(offsetof(O, bilateral_filter_kernal_size) == 184, "bilateral_filter_kernal_size");
static_assert(offsetof(O, bilateral_filter_depth_sigma) == 192, "bilateral_filter_depth_sigma");
static_assert(offsetof(O, bilateral_filter_space_sigma) == 200, "bilateral_filter_space_sigma");
static_assert(offsetof(O, scan_times) == 208, "scan_times");
static_assert(offsetof(O, use_auto_bilateral_filter) == 212, "use_auto_bilateral_filter");
static_assert(offsetof(O, reflection_filter_threshold) == 216, "reflection_filter_threshold");
// reflection_filter_threshold ends at 220, and the double is aligned up to 224.
static_assert(offsetof(O, smooth_sigma) == 224, "smooth_sigma");

using T = X1::CustomTransformOptions;
// The 4-byte selector, 4 bytes of padding and 16 doubles of 8 bytes make 4 + 4 + 128 = 136.
static_assert(sizeof(T) == 136 && alignof(T) == 8, "X1::CustomTransformOptions layout");
static_assert(offsetof(T, coordinate_select) == 0, "coordinate_select");
static_assert(offsetof(T, transform) == 8, "transform");
}  // namespace layout_x1

}  // namespace QOB
