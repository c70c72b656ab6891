// Which of the dots found in an image make up a circle grid of rows x cols dots, and in what
// order.
//
// The dots of a grid lie on a lattice that perspective bends but little from one dot to the
// next: from a dot and two of its nearest neighbours, the lattice is grown dot by dot, each new
// dot found where the last two along that direction (or the local step, at the start) predict
// it, and of a size close to its neighbour's. The grid is the one complete block of rows x cols
// (or cols x rows) lattice points in such a lattice; stray dots that happen to extend the
// lattice (a marker's white disc beside the grid, say) complete no second block, while a larger
// grid holds several, and is refused as ambiguous.
//
// Order, row by row: the first dot is the grid's corner whose image lies nearest the image's
// top-left corner (the least x + y; of two, the one with the smaller y). A row runs from it
// along the grid's side of cols dots; when rows = cols, along the side whose image is nearer
// the image's x axis. So a grid that faces the camera upright is ordered as it is printed:
// left to right, top to bottom.
#pragma once

#include <string>
#include <vector>

#include "vision/grid_dots.h"

namespace qobemu::vision {

// The indices into dots of the grid's rows x cols dots, row by row; false, with the reason in
// *why (phrased to follow "<operation>: ": how many dots were found, and what grid they form
// when it is not the one asked for), when no such grid stands out among them.
bool arrange_grid(const std::vector<Dot>& dots, int rows, int cols, std::vector<int>* order,
                  std::string* why);

}  // namespace qobemu::vision
