// A calibration board: a thin printed rectangle carrying coded circle markers and a grid of
// circles. Its frame has its origin at the centre, x along the width, y along the height and z
// along the normal, pointing away from the printed side. The print is black (0.05) with white
// (0.9) dots and code sectors; the back is plain black.
#pragma once

#include <vector>

#include <Eigen/Dense>

#include "geometry/rigid.h"
#include "markers/marker_family.h"
#include "scene/objects.h"

namespace qobemu {
namespace scene {

constexpr double kBoardBlack = 0.05;
constexpr double kBoardWhite = 0.9;

struct BoardMarker {
    int code = 0;
    double x = 0.0, y = 0.0;  // centre in the board frame, mm
    double r0 = 0.0;          // radius of the white disc, mm
};

struct BoardGrid {
    int rows = 0;  // 0: no grid
    int cols = 0;
    double spacing = 0.0;
    double radius = 0.0;

    // Centre of dot (row, col): centred on the board, row-major along x then y.
    Eigen::Vector2d dot(int row, int col) const {
        return {(col - (cols - 1) / 2.0) * spacing, (row - (rows - 1) / 2.0) * spacing};
    }
};

struct BoardPrint {
    Eigen::Vector2d size = Eigen::Vector2d::Zero();  // width, height, mm
    vision::MarkerFamily family;
    std::vector<BoardMarker> markers;
    BoardGrid grid;
};

class Board : public Object {
public:
    // frame: board frame -> scene frame.
    Board(const geometry::Rigid& frame, BoardPrint print);

    const char* type() const override { return "board"; }
    bool intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double t_min,
                   double t_max, double* t, Eigen::Vector3d* normal) const override;
    Eigen::Vector3d reflectance_at(const Eigen::Vector3d& point,
                                   const Eigen::Vector3d& direction) const override;
    Eigen::Vector3d footprint_reflectance(const Eigen::Vector3d& origin,
                                          const Eigen::Vector3d& direction,
                                          const Eigen::Vector3d& du, const Eigen::Vector3d& dv,
                                          const Eigen::Vector3d& at) const override;

    const geometry::Rigid& frame() const { return frame_; }
    const BoardPrint& print() const { return print_; }

    // Whether the print is white at (x, y) of the board frame.
    bool white(double x, double y) const;
    // Whether a print edge may pass within reach of (x, y): a marker's circle or sector border,
    // or a grid dot's circle.
    bool near_edge(double x, double y, double reach) const;

private:
    // The markers whose centres have x within [x0, x1] (markers_ is sorted by x).
    template <typename Visit>
    void markers_between(double x0, double x1, Visit visit) const;

    geometry::Rigid frame_;
    geometry::Rigid to_board_;
    BoardPrint print_;
    double max_marker_reach_ = 0.0;  // the largest r2 of the markers
};

}  // namespace scene
}  // namespace qobemu
