// The measurement tools, on caller-owned and camera-owned images and point maps (a camera may be
// capturing into them meanwhile), and the compensators that every thread shares.
#include <cmath>
#include <limits>

#include "driver.h"

namespace stress {
namespace {

constexpr int kMaxGrid = 8;  // a and b of the accuracy test: room for every result below
// Side of the square mask in external_extrinsic, and the upper bound for the width and height
// passed with it. Raising the bound there without this constant would let the SDK read past the
// mask.
constexpr int kMaskSide = 64;

// Picks from camera-owned images half the time, so that the tools often work on data a camera may
// be overwriting.
QOB::Image any_image(Worker& w) {
    return w.pick<QOB::Image>(w.chance(50) ? w.shared.images : w.shared.camera_images);
}

QOB::PointMap any_point_map(Worker& w) {
    return w.pick<QOB::PointMap>(w.chance(50) ? w.shared.point_maps : w.shared.camera_point_maps);
}

// An image and a point map of one capture: a camera's results (the shared X1 on device
// STRESS-8 sees a marker board, so the tools get real work), or any two.
struct View {
    QOB::Image image;
    QOB::PointMap map;
};

// peek leaves the camera in its pool, so other threads can go on using it. The image and map come
// from two separate calls with no lock held here, so a capture in between can leave them from
// different captures. Without a camera to peek at, the two are picked independently.
View any_view(Worker& w) {
    QOB::HandleValue value;
    if (w.chance(60) && w.shared.x1.peek(w.rng, &value)) {
        QOB::X1 camera = as<QOB::X1>(value);
        View view;
        w.doing("X1::GetImage");
        view.image = camera.GetImage();
        w.doing("X1::GetPointMap");
        view.map = camera.GetPointMap();
        return view;
    }
    return View{any_image(w), any_point_map(w)};
}

// Fields not drawn keep the defaults of the type, so most markers are ordinary ones. Each draw is
// independent, and several fields can be odd at once.
QOB::CodedCircleMarkerType marker_type(Worker& w) {
    QOB::CodedCircleMarkerType type;
    if (w.chance(10)) type.N = w.uniform(-1, 40);
    if (w.chance(10)) type.r1_to_r0_ratio = w.real(0, 4);
    // NaN fails every ordered comparison, so a range check that only asks whether a value is too
    // small or too large lets it through.
    if (w.chance(5)) type.r2_to_r0_ratio = std::numeric_limits<double>::quiet_NaN();
    return type;
}

// Fills a row-major 3 by 3 matrix with focal length 120 and centre (32, 24), the middle of a 64 by
// 48 image, which is the largest ordinary size in external_point_map. Both arrays are written in
// full before any odd value goes in.
void intrinsics(Worker& w, float k[9], float d[5]) {
    const float values[9] = {120, 0, 32, 0, 120, 24, 0, 0, 1};
    for (int i = 0; i < 9; ++i) k[i] = values[i];
    for (int i = 0; i < 5; ++i) d[i] = 0;
    if (w.chance(10)) k[0] = w.chance(50) ? 0.0f : std::numeric_limits<float>::quiet_NaN();
    if (w.chance(10)) d[0] = static_cast<float>(w.real(-1, 1));
}

void extrinsic(Worker& w, float e[16]) {
    // Indices 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix, so this gives the identity.
    // Index 3, set next, is the end of the first row: a shift along x.
    for (int i = 0; i < 16; ++i) e[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    e[3] = static_cast<float>(w.real(-50, 50));
    // The last element of a rigid transform is 1; a zero there makes the matrix unusable as one.
    if (w.chance(10)) e[15] = 0;
}

void detect(Worker& w) {
    const QOB::Image image = any_view(w).image;
    const QOB::CodedCircleMarkerType type = marker_type(w);
    int count = 0;
    w.doing("DetectCodedCircleMarker");
    const int code = QOB::DetectCodedCircleMarker(image, type, w.chance(3) ? nullptr : &count,
                                                  w.chance(3) ? nullptr : w.markers.data());
    // A null count pointer leaves count at zero, so such a call is not reported as a success even
    // if it returns 0.
    w.succeeded(code == 0 && count > 0, "markers found");
}

void compensate(Worker& w) {
    // Bound by reference, since a copy would keep threads from meeting on the same compensator.
    // Initialize, Update and Apply are drawn independently, so Update or Apply can come before any
    // Initialize.
    QOB::Compensator_FixedMarkers& shared = w.shared.compensators[w.uniform(0, 1)];
    const View view = any_view(w);
    const QOB::PointMap& map = view.map;
    const QOB::Image& image = view.image;
    switch (w.uniform(0, 3)) {
        case 0:
            w.doing("Compensator_FixedMarkers::Initialize");
            w.succeeded(shared.Initialize(map, image, w.uniform(-1, 6)) > 0,
                        "compensator initialised");
            break;
        case 1: {
            double value = 0;
            w.doing("Compensator_FixedMarkers::Update");
            w.succeeded(shared.Update(map, image, value) == 1, "compensator updated");
            break;
        }
        case 2: {
            QOB::PointMap target = any_point_map(w);
            w.doing("Compensator_FixedMarkers::Apply");
            shared.Apply(target);
            break;
        }
        default: {
            w.doing("Compensator_FixedMarkers::Compensator_FixedMarkers");
            QOB::Compensator_FixedMarkers own;
            w.doing("Compensator_FixedMarkers::Initialize");
            own.Initialize(map, image, 3);
            QOB::PointMap target = any_point_map(w);
            w.doing("Compensator_FixedMarkers::Apply");
            own.Apply(target);
            // The destructor has no call of its own to label: it runs when the break leaves this
            // scope, so the label must be the last statement before it.
            w.doing("Compensator_FixedMarkers::~Compensator_FixedMarkers");
            break;
        }
    }
}

void transform(Worker& w) {
    double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double translation[3] = {w.real(-5, 5), w.real(-5, 5), w.real(-5, 5)};
    // Puts infinity at the centre of an otherwise identity rotation, so the y coordinates can no
    // longer come out finite.
    if (w.chance(10)) rotation[4] = std::numeric_limits<double>::infinity();
    QOB::PointMap map = any_point_map(w);
    w.doing("TransformPointCloud");
    QOB::TransformPointCloud(w.chance(3) ? nullptr : rotation, translation, map);
}

void external_point_map(Worker& w) {
    // The result is a new caller-owned map, so room for it is checked before any work is done.
    if (w.shared.point_maps.full()) return;
    float k[9], d[5], e[16];
    intrinsics(w, k, d);
    extrinsic(w, e);
    const QOB::PointMap map = any_point_map(w);
    // Now and then a size beyond every limit, which must be refused before any allocation.
    const bool huge = w.chance(3);
    // The huge case asks for 10,000,000,000 points, more than a 32-bit count can hold. The
    // ordinary range still includes -1 and 0.
    const int width = huge ? 100000 : w.uniform(-1, 64);
    const int height = huge ? 100000 : w.uniform(-1, 48);
    w.doing("GetExternalCameraPointMap");
    const QOB::PointMap made = QOB::GetExternalCameraPointMap(
        map, width, height, w.chance(3) ? nullptr : k, d, w.chance(3) ? nullptr : e);
    w.succeeded(value_of(made).word[0] != 0, "external point map made");
    w.shared.point_maps.put(value_of(made));
}

void external_extrinsic(Worker& w) {
    // Built once, on the first call, and only read afterwards, so all threads can share it. It
    // holds 64 * 64 = 4096 bytes.
    static const std::vector<unsigned char> mask(kMaskSide * kMaskSide, 200);
    float k[9], d[5], e[16];
    intrinsics(w, k, d);
    double error = 0;
    // Six independent picks: an image and the map at the same index need not belong to one
    // capture.
    const QOB::Image images[3] = {any_image(w), any_image(w), any_image(w)};
    const QOB::PointMap maps[3] = {any_point_map(w), any_point_map(w), any_point_map(w)};
    // The width and height tell the SDK the masks' size: never more than there is.
    const int width = w.uniform(-1, kMaskSide);
    const int height = w.uniform(-1, kMaskSide);
    const unsigned char* m = w.chance(3) ? nullptr : mask.data();
    w.doing("GetExternalCameraExtrinsicMatrix");
    QOB::GetExternalCameraExtrinsicMatrix(images[0], maps[0], mask.data(), images[1], maps[1], m,
                                          images[2], maps[2], mask.data(), width, height, k, d,
                                          w.chance(3) ? nullptr : e, error);
}

// The two views are drawn separately and may come from the same camera. The rotation and
// translation are outputs, left unset here, and are not read afterwards.
void two_camera_transform(Worker& w) {
    double rotation[9], translation[3];
    const View first = any_view(w);
    const View second = any_view(w);
    w.doing("GetTwoCameraTransformByCodedCircleMarker");
    const int code = QOB::GetTwoCameraTransformByCodedCircleMarker(
        first.map, first.image, second.map, second.image, marker_type(w),
        w.chance(3) ? nullptr : rotation, translation);
    w.succeeded(code == 0, "two-camera transform");
}

void accuracy(Worker& w) {
    float k[9], d[5];
    intrinsics(w, k, d);
    // Sized for the largest grid: 2 * 8 * 8 = 128 floats here and 192 in triples. The board's 3 by
    // 4 grid has 12 points, so it accounts for 24 and 36 of them.
    float pairs[2 * kMaxGrid * kMaxGrid];
    float triples[3 * kMaxGrid * kMaxGrid];
    float mean = 0, largest = 0;
    const bool camera_model = w.chance(50);
    // Half the time the grid the board carries.
    const bool board = w.chance(50);
    const int a = board ? 3 : w.uniform(0, kMaxGrid);
    const int b = board ? 4 : w.uniform(0, kMaxGrid);
    const float spacing = board ? 20.0f : static_cast<float>(w.real(-1, 30));
    const View view = any_view(w);
    w.doing("TestAccuracy");
    // The matrix and distortion normally go together, both given or both null. The condition on d
    // groups as (camera_model or the rare draw), so distortion is sometimes passed without a
    // matrix.
    const int code = QOB::TestAccuracy(view.image, view.map, camera_model ? k : nullptr,
                                       camera_model || w.chance(5) ? d : nullptr, a, b, spacing,
                                       pairs, w.chance(3) ? nullptr : triples, mean, largest);
    w.succeeded(code == 0, "accuracy tested");
}

}  // namespace

// Appends the tool rows. They take their input from pools that other actions fill, so early in a
// run the tools may get nothing but empty or invalid handles.
void add_tool_actions(std::vector<Action>* actions) {
    actions->insert(actions->end(), {
                                        {"detect markers", 6, detect},
                                        {"compensate", 6, compensate},
                                        {"transform", 6, transform},
                                        {"external point map", 4, external_point_map},
                                        {"external extrinsic", 3, external_extrinsic},
                                        {"two-camera transform", 3, two_camera_transform},
                                        {"accuracy", 4, accuracy},
                                    });
}

}  // namespace stress
