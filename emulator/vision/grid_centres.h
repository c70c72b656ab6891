// The images of the centres of a circle grid's dots.
//
// The image of a circle is an ellipse, but under perspective the image of its centre is not the
// ellipse's centre: it is the pole, with respect to the ellipse, of the horizon, the image of
// the plane's line at infinity. The grid itself gives the horizon: the homography from the
// grid's lattice to the image of its dots' centres sends the line at infinity to it. Centres and
// homography are refined together until they settle. When the camera's lens is known, the edge
// points are first freed of the lens distortion (in the ideal camera's pixels a plane images by
// a homography exactly) and the centres distorted back; without a lens, one is estimated from
// the grid (grid_lens.h) where it is large enough. A grid of one row or one column fixes no
// homography: its centres are the ellipses' own.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Core>

#include "vision/grid_dots.h"
#include "vision/pinhole_lens.h"

namespace qobemu::vision {

// The image (pixels, pixel centres at integer coordinates) of the centre of each of the grid's
// dots, given row by row, rows x cols of them, in an image of the given size; lens may be null.
// False, with the reason in *why (phrased to follow "<operation>: "), when the lens cannot undo
// its distortion at a dot's edge or an ellipse no longer fits there.
bool grid_centres(const std::vector<const Dot*>& grid, int rows, int cols, const PinholeLens* lens,
                  int image_width, int image_height, std::vector<Eigen::Vector2d>* centres,
                  std::string* why);

}  // namespace qobemu::vision
