// Placeholder pipeline until the renderer lands: nothing valid, a black image.
#include "pipeline.h"

#include <limits>

namespace qobemu {
namespace camera {

namespace {
void size_frame(const Optics& optics, Frame* out) {
    // The first camera alone sets the size, so the optics must hold at least one.
    out->width = optics.cameras.front().width;
    out->height = optics.cameras.front().height;
    out->image.assign(std::size_t(out->width) * out->height * 3, 0);
}
}  // namespace

void capture_3d(const Optics& optics, const World&, const Request3D& request, Frame* out) {
    size_frame(optics, out);
    const std::size_t n = std::size_t(out->width) * out->height;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    out->points.assign(3 * n, nan);
    // Normals stay empty, not filled with NaN, when none were asked for, so their size shows which
    // case it is.
    out->normals.assign(request.calc_normal ? 3 * n : 0, nan);
    out->depth.assign(n, nan);
    out->confidence.assign(n, 0.0);
}

// Fills the image alone; points, depth and the rest stay as the caller passed them.
void capture_2d(const Optics& optics, const World&, const Request2D&, Frame* out) {
    size_frame(optics, out);
}

}  // namespace camera
}  // namespace qobemu
