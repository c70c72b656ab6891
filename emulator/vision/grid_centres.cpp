#include "vision/grid_centres.h"

#include <cmath>
#include <memory>

#include <Eigen/Dense>

#include "vision/conic.h"
#include "vision/grid_lens.h"
#include "vision/homography.h"

namespace qobemu::vision {

namespace {

// Rounds of refining centres and homography together; they settle in two or three.
constexpr int kMaxCentreRounds = 6;
constexpr double kSettled = 1e-9;  // pixels

// A dot's edge as a conic in coordinates about its centre, scaled to its size, which keep the
// conic well conditioned.
struct DotConic {
    Eigen::Vector2d origin;
    double scale = 1;
    Eigen::Matrix3d conic;

    Eigen::Vector2d centre() const {
        Eigen::Vector2d centre;
        Eigen::Matrix2d shape;
        ellipse_of_conic(conic, &centre, &shape);
        return origin + scale * centre;
    }

    // The pole of an image line (l . (x, y, 1) = 0) with respect to the conic.
    Eigen::Vector2d pole(const Eigen::Vector3d& line) const {
        const Eigen::Vector3d local(scale * line.x(), scale * line.y(),
                                    line.x() * origin.x() + line.y() * origin.y() + line.z());
        const Eigen::Vector3d point = conic.inverse() * local;
        return origin + scale * point.head<2>() / point.z();
    }
};

std::string dot_text(int index, int cols) {
    return "dot " + std::to_string(index / cols) + ", " + std::to_string(index % cols);
}

// The conic of the dot's edge, with the lens (when given) in the ideal camera's pixels; false,
// with the start of the reason in *why, when that fails.
bool fit_dot(const Dot& dot, const PinholeLens* lens, DotConic* fitted, std::string* why) {
    const std::string undone = "the lens distortion cannot be undone at the edge of ";
    fitted->origin = dot.centre;
    fitted->scale = dot.size;
    if (lens != nullptr && !lens->to_ideal(dot.centre, &fitted->origin)) {
        *why = undone;
        return false;
    }
    std::vector<Eigen::Vector2d> points;
    points.reserve(dot.edge.size());
    for (const Eigen::Vector2d& edge : dot.edge) {
        Eigen::Vector2d point = edge;
        if (lens != nullptr && !lens->to_ideal(edge, &point)) {
            *why = undone;
            return false;
        }
        points.push_back((point - fitted->origin) / fitted->scale);
    }
    Eigen::Vector2d centre;
    Eigen::Matrix2d shape;
    if (!fit_ellipse(points, &fitted->conic) || !ellipse_of_conic(fitted->conic, &centre, &shape) ||
        !(std::abs(fitted->conic.determinant()) > 0)) {
        *why = "no ellipse fits the edge of ";
        return false;
    }
    return true;
}

}  // namespace

namespace {

// The centres with the lens (the ideal camera's pixels), refined with the homography of the
// lattice until they settle.
bool centres_through(const std::vector<const Dot*>& grid, int rows, int cols,
                     const std::vector<Eigen::Vector2d>& lattice, const PinholeLens* lens,
                     std::vector<Eigen::Vector2d>* centres, std::string* why) {
    std::vector<DotConic> conics(grid.size());
    centres->assign(grid.size(), Eigen::Vector2d::Zero());
    for (std::size_t i = 0; i < grid.size(); ++i) {
        if (!fit_dot(*grid[i], lens, &conics[i], why)) {
            *why += dot_text(int(i), cols);
            return false;
        }
        (*centres)[i] = conics[i].centre();
    }
    if (rows < 2 || cols < 2) return true;
    for (int round = 0; round < kMaxCentreRounds; ++round) {
        Eigen::Matrix3d H;
        if (!fit_homography(lattice, *centres, &H)) break;
        const Eigen::Vector3d horizon = H.inverse().transpose() * Eigen::Vector3d::UnitZ();
        double moved = 0;
        for (std::size_t i = 0; i < grid.size(); ++i) {
            const Eigen::Vector2d centre = conics[i].pole(horizon);
            if (!centre.allFinite()) continue;
            moved = std::max(moved, (centre - (*centres)[i]).norm());
            (*centres)[i] = centre;
        }
        if (moved < kSettled) break;
    }
    return true;
}

}  // namespace

bool grid_centres(const std::vector<const Dot*>& grid, int rows, int cols, const PinholeLens* lens,
                  int image_width, int image_height, std::vector<Eigen::Vector2d>* centres,
                  std::string* why) {
    std::vector<Eigen::Vector2d> lattice(grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) {
        lattice[i] = Eigen::Vector2d(double(i % cols), double(i / cols));
    }
    std::unique_ptr<PinholeLens> estimated;
    if (lens == nullptr) {
        std::vector<Eigen::Vector2d> rough;
        if (!centres_through(grid, rows, cols, lattice, nullptr, &rough, why)) return false;
        PinholeLens fitted = PinholeLens::identity();
        if (!estimate_grid_lens(lattice, rough, rows, cols, image_width, image_height, &fitted)) {
            *centres = rough;
            return true;
        }
        estimated = std::make_unique<PinholeLens>(fitted);
        lens = estimated.get();
    }
    if (!centres_through(grid, rows, cols, lattice, lens, centres, why)) return false;
    for (auto& centre : *centres) centre = lens->from_ideal(centre);
    return true;
}

}  // namespace qobemu::vision
