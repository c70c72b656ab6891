// X1_CaptureOptions and X2_CaptureOptions: the capture option records of the one- and two-camera
// devices, their properties and HDR accessors.
#include "cameras/hdr_accessors.h"
#include "common/binding.h"
#include "common/registration.h"
#include "QOB/QOB.h"

namespace pyqob {

// Exposes each device's option record as a Python class whose properties write straight into the
// C++ struct that a capture call later receives. Single-value fields and the ROI become
// properties, while the HDR arrays go through getter and setter methods, since def_readwrite
// assigns whole members and C arrays cannot be assigned. Each record must be registered before the
// camera methods that use it as a default argument, because pybind11 converts defaults to Python
// objects while defining the method and fails on an unknown type.
void registerX1CaptureOptions(py::module_& m) {
    using Options = QOB::X1::CaptureOptions;

    // def_readwrite gives each property the field's own width (out-of-range integers and floats
    // for integer fields are refused as TypeError), narrows float32 fields on the way in, and
    // returns enumeration and ROI fields as live references into the record. Properties keep the
    // GIL; the accessors do not need it.
    py::class_<Options> cls(m, "X1_CaptureOptions");
    // The constructor takes no arguments, so a new object holds the defaults of the C++ struct and
    // no second list of them is kept here. The compiler checks the member pointers but not the
    // name strings: a misspelled string still builds and gives Python a property with that
    // spelling.
    cls.def(py::init<>(), release_gil())
        .def_readwrite("calc_normal", &Options::calc_normal)
        .def_readwrite("transform_to_camera", &Options::transform_to_camera)
        .def_readwrite("filter_range", &Options::filter_range)
        .def_readwrite("use_auto_noise_removal", &Options::use_auto_noise_removal)
        .def_readwrite("noise_removal_distance", &Options::noise_removal_distance)
        .def_readwrite("noise_removal_point_number", &Options::noise_removal_point_number)
        .def_readwrite("light_contrast_threshold", &Options::light_contrast_threshold)
        .def_readwrite("phase_filter_range", &Options::phase_filter_range)
        .def_readwrite("exposure_time_2d", &Options::exposure_time_2d)
        .def_readwrite("exposure_time_3d", &Options::exposure_time_3d)
        .def_readwrite("projector_brightness", &Options::projector_brightness)
        .def_readwrite("gain_2d", &Options::gain_2d)
        .def_readwrite("gain_3d", &Options::gain_3d)
        .def_readwrite("hdr_exposure_times", &Options::hdr_exposure_times)
        .def_readwrite("calc_normal_radius", &Options::calc_normal_radius)
        .def_readwrite("gamma_2d", &Options::gamma_2d)
        .def_readwrite("gamma_3d", &Options::gamma_3d)
        .def_readwrite("use_projector_capturing_2d_image",
                       &Options::use_projector_capturing_2d_image)
        .def_readwrite("smoothness", &Options::smoothness)
        .def_readwrite("downsample_distance", &Options::downsample_distance)
        .def_readwrite("capture_mode", &Options::capture_mode)
        .def_readwrite("confidence_threshold", &Options::confidence_threshold)
        .def_readwrite("roi", &Options::roi)
        .def_readwrite("truncate_z_min", &Options::truncate_z_min)
        .def_readwrite("truncate_z_max", &Options::truncate_z_max)
        .def_readwrite("bilateral_filter_kernal_size", &Options::bilateral_filter_kernal_size)
        .def_readwrite("bilateral_filter_depth_sigma", &Options::bilateral_filter_depth_sigma)
        .def_readwrite("bilateral_filter_space_sigma", &Options::bilateral_filter_space_sigma)
        .def_readwrite("scan_times", &Options::scan_times)
        .def_readwrite("use_auto_bilateral_filter", &Options::use_auto_bilateral_filter)
        .def_readwrite("reflection_filter_threshold", &Options::reflection_filter_threshold)
        .def_readwrite("smooth_sigma", &Options::smooth_sigma);
    // The same helper serves both records, so a change inside it reaches X1 and X2 together.
    def_hdr_exposure_and_gain(cls);
    // The scan-times accessors are written out in each function because the devices differ in the
    // numbers given to the setter, in the order of the pair and in the GIL guard.
    def_hdr_getter(cls, "GetHDRScanTimesContent", &Options::hdr_scan_times_content, release_gil());
    // The 2 and 4 belong to X1. X2 passes 1 and 8 for the field of the same name, so this line
    // cannot simply be copied between the two functions.
    def_hdr_setter(cls, "SetHDRScanTimesContent", &Options::hdr_scan_times_content, 2, 4,
                   release_gil());
    def_hdr_projector_brightness(cls);
}

// Every X2 field except the four HDR content arrays has a property here. Nothing links this list
// to the struct, so a field added there stays invisible to Python until it gets its own line.
void registerX2CaptureOptions(py::module_& m) {
    using Options = QOB::X2::CaptureOptions;

    // The same property rules as the X1 record; line_scanner_laser_position is 16 bits wide, so
    // it refuses anything above 65535.
    py::class_<Options> cls(m, "X2_CaptureOptions");
    // Narrowing shows when a value is read back: 0.1 stored in gain_2d returns as about
    // 0.100000001, while smooth_sigma is a double and keeps 0.1 as given. Because enumeration
    // properties are live references, a Python variable holding opts.capture_mode also shows a
    // later assignment to that property. Code that needs the old value must copy it first.
    cls.def(py::init<>(), release_gil())
        .def_readwrite("transform_to_camera", &Options::transform_to_camera)
        .def_readwrite("projector_brightness", &Options::projector_brightness)
        .def_readwrite("calc_normal", &Options::calc_normal)
        .def_readwrite("calc_normal_radius", &Options::calc_normal_radius)
        .def_readwrite("light_contrast_threshold", &Options::light_contrast_threshold)
        .def_readwrite("edge_noise_reduction_threshold", &Options::edge_noise_reduction_threshold)
        .def_readwrite("exposure_time_2d", &Options::exposure_time_2d)
        .def_readwrite("exposure_time_3d", &Options::exposure_time_3d)
        .def_readwrite("gain_2d", &Options::gain_2d)
        .def_readwrite("gain_3d", &Options::gain_3d)
        .def_readwrite("hdr_exposure_times", &Options::hdr_exposure_times)
        .def_readwrite("gamma_2d", &Options::gamma_2d)
        .def_readwrite("gamma_3d", &Options::gamma_3d)
        .def_readwrite("projector_color", &Options::projector_color)
        .def_readwrite("use_projector_capturing_2d_image",
                       &Options::use_projector_capturing_2d_image)
        .def_readwrite("smoothness", &Options::smoothness)
        .def_readwrite("use_auto_noise_removal", &Options::use_auto_noise_removal)
        .def_readwrite("noise_removal_distance", &Options::noise_removal_distance)
        .def_readwrite("noise_removal_point_number", &Options::noise_removal_point_number)
        .def_readwrite("downsample_distance", &Options::downsample_distance)
        .def_readwrite("capture_mode", &Options::capture_mode)
        .def_readwrite("confidence_threshold", &Options::confidence_threshold)
        .def_readwrite("scan_times", &Options::scan_times)
        .def_readwrite("bilateral_filter_kernal_size", &Options::bilateral_filter_kernal_size)
        .def_readwrite("bilateral_filter_depth_sigma", &Options::bilateral_filter_depth_sigma)
        .def_readwrite("bilateral_filter_space_sigma", &Options::bilateral_filter_space_sigma)
        .def_readwrite("line_scanner_scan_time_ms", &Options::line_scanner_scan_time_ms)
        .def_readwrite("line_scanner_exposure_time_us", &Options::line_scanner_exposure_time_us)
        .def_readwrite("line_scanner_min_distance", &Options::line_scanner_min_distance)
        .def_readwrite("line_scanner_max_distance", &Options::line_scanner_max_distance)
        .def_readwrite("correspond2d", &Options::correspond2d)
        .def_readwrite("line_scanner_laser_position", &Options::line_scanner_laser_position)
        .def_readwrite("use_auto_bilateral_filter", &Options::use_auto_bilateral_filter)
        .def_readwrite("reflection_filter_threshold", &Options::reflection_filter_threshold)
        .def_readwrite("smooth_sigma", &Options::smooth_sigma)
        .def_readwrite("roi", &Options::roi);
    def_hdr_exposure_and_gain(cls);
    // For X2 this comes before the scan-times pair, for X1 after it. The position only sets the
    // order in which the members join the class.
    def_hdr_projector_brightness(cls);
    // The scan-times pair comes setter first and keeps the GIL, unlike every other accessor.
    def_hdr_setter(cls, "SetHDRScanTimesContent", &Options::hdr_scan_times_content, 1, 8);
    // With no guard passed, the whole call runs under the GIL. Where a guard is given, it covers
    // the C++ body only, and arguments and results are still converted with the GIL held.
    def_hdr_getter(cls, "GetHDRScanTimesContent", &Options::hdr_scan_times_content);
}

}  // namespace pyqob
