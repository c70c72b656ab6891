// A lens estimated from a circle grid alone, for when the caller gives none.
//
// PinholeLens distortion bends the image of each dot as well as moving it, and the bend moves the
// centre of the ellipse fitted to its edge: for a barrel lens, towards the image's middle, by
// some hundredths of a pixel for dots a few percent of the distance across, enough to shrink
// every distance the grid measures by a part in ten thousand. A grid that spans the image shows
// the distortion as its departure from a homography, so a radial lens (k1, k2) about the
// image's middle is fitted to that departure, and the centres are then found as with a lens
// given. The model leaves out tangential terms and the principal point's offset, which move the
// centres far less.
#pragma once

#include <vector>

#include <Eigen/Core>

#include "vision/pinhole_lens.h"

namespace qobemu::vision {

// The lens whose undistortion brings the dots' centres (`centres`, pixels) closest to a
// homography of their lattice positions. Needs a grid of at least 3 x 3 dots; false (no lens)
// when it has fewer or the fit does not settle on a plausible lens.
bool estimate_grid_lens(const std::vector<Eigen::Vector2d>& lattice,
                        const std::vector<Eigen::Vector2d>& centres, int rows, int cols,
                        int image_width, int image_height, PinholeLens* lens);

}  // namespace qobemu::vision
