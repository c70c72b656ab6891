// The dots a circle grid may be made of: bright, elliptical blobs on a darker surround, each
// measured to sub-pixel points of its edge.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Core>

#include "vision/grey_image.h"

namespace qobemu::vision {

struct Dot {
    Eigen::Vector2d centre;  // of the ellipse fitted to its edge, pixels
    Eigen::Matrix2d axes;    // the ellipse as the map of the unit circle: centre + axes (cos, sin)
    std::vector<Eigen::Vector2d> edge;  // sub-pixel edge points, pixels, strays dropped
    double size = 0;                    // the geometric mean of the semi-axes, pixels

    // How far the ellipse reaches from its centre along the unit direction u.
    double reach(const Eigen::Vector2d& u) const { return (axes.transpose() * u).norm(); }
};

// Every dot in the image: a blob that an adaptive threshold sets off from its surround, does
// not touch the image's border, and whose edge (where the grey values cross half-way between
// the dot's and the surround's) an ellipse fits to within what the image's noise explains.
// Bars, corners, code sectors and the like fit ellipses far worse and are not dots; markers'
// white discs are. False, with the reason in *why (phrased to follow "<operation>: "), when the
// image has too much fine detail to search.
bool find_dots(const GreyImage& image, std::vector<Dot>* dots, std::string* why);

}  // namespace qobemu::vision
