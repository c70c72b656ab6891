// Reads a board object. Everything a capture relies on is checked here, once: the marker type is
// one the detector reads, every code belongs to its family, and markers and grid lie on the board
// without overlapping, so that what a test detects is exactly what the configuration printed.
#include <algorithm>
#include <cmath>

#include "geometry/json_fields.h"
#include "markers/marker_code.h"
#include "scene/board.h"
#include "scene/object_reader.h"

namespace qobemu {
namespace scene {
namespace detail {
namespace {

// The overlap test compares each marker with all earlier ones, so this limit also bounds that
// work: 1000 markers need at most 1000 * 999 / 2 = 499500 comparisons.
constexpr std::size_t kMaxMarkers = 1000;
constexpr int kMaxGridSide = 1000;

// Reads a board in dependent steps that share one ObjectReader for checks and refusals. The
// helpers carry a dotted path such as "grid.rows" along with each value so that a refusal can name
// a nested field. They rely on fail not returning: several use the value directly after it.
class BoardReader {
public:
    BoardReader(const ObjectReader& reader, const json& object) : r_(reader), object_(object) {}

    std::shared_ptr<Object> read() const {
        r_.check_keys("board", {"center", "rotation", "size", "markers", "grid", "marker_type"},
                      false);
        Rigid frame;
        frame.R = r_.rotation("rotation");
        frame.t = r_.vector("center");
        BoardPrint print;
        const json& size = r_.required("size");
        // The length must be settled before size[0] and size[1] are read, since nlohmann's const
        // operator[] does not check an array's bounds.
        if (!size.is_array() || size.size() != 2) {
            r_.fail("size", "must be a list of 2 numbers (width, height)");
        }
        print.size = {r_.positive(size[0], "size"), r_.positive(size[1], "size")};
        // The order matters from here on: the grid needs the board's size, and the markers need
        // the size, the family's ring ratio and the finished grid to test against.
        print.family = family();
        print.grid = grid(print.size);
        print.markers = markers(print);
        return std::make_shared<Board>(frame, std::move(print));
    }

private:
    // Null when the key is absent, and also when parent is not an object, as contains is false
    // then. The pointer leads into parent and lives only as long as it does.
    const json* member(const json& parent, const char* key) const {
        return parent.contains(key) ? &parent.at(key) : nullptr;
    }

    // An empty key means the reason concerns the value as a whole, so the field alone is named;
    // otherwise the key is appended, as in "grid.key".
    void check_members(const json& value, const std::string& field,
                       const json_fields::Names& keys) const {
        std::string key;
        const json_fields::Reason reason = json_fields::members(value, keys, &key);
        if (!reason.empty()) r_.fail(key.empty() ? field : field + "." + key, reason);
    }

    const json& required(const json& parent, const std::string& field, const char* key) const {
        const json* value = member(parent, key);
        if (value == nullptr) r_.fail(field + "." + key, json_fields::kRequired);
        return *value;
    }

    // Callers narrow the result to int, so the bounds they pass must fit an int, or the value must
    // be tested again before the cast, as is done for marker codes.
    long long integer(const json& value, const std::string& field, long long low,
                      long long high) const {
        long long v = 0;
        r_.check(field, json_fields::integer(value, &v, low, high));
        return v;
    }

    double coordinate(const json& value, const std::string& field) const {
        double v = 0.0;
        r_.check(field, json_fields::within(value, kMaxCoordinate, &v));
        return v;
    }

    // Starts from the default family and overwrites just the members given. Without a marker_type
    // the defaults are returned as they are.
    vision::MarkerFamily family() const {
        vision::MarkerFamily f;
        const json* value = member(object_, "marker_type");
        if (value == nullptr) return f;
        check_members(*value, "marker_type", {"N", "r1_to_r0_ratio", "r2_to_r0_ratio"});
        if (const json* n = member(*value, "N")) {
            f.N = static_cast<int>(
                integer(*n, "marker_type.N", vision::kMinCodeBits, vision::kMaxCodeBits));
        }
        if (const json* k = member(*value, "r1_to_r0_ratio")) {
            f.r1_to_r0 = r_.number(*k, "marker_type.r1_to_r0_ratio");
        }
        if (const json* k = member(*value, "r2_to_r0_ratio")) {
            f.r2_to_r0 = r_.number(*k, "marker_type.r2_to_r0_ratio");
        }
        std::string why;
        // Runs after all members are in place, because a given ratio has to agree with whichever
        // defaults remain beside it.
        if (!vision::check_family(f, &why)) r_.fail("marker_type", why);
        if (f.r2_to_r0 > 1000.0) r_.fail("marker_type.r2_to_r0_ratio", "must be at most 1000");
        return f;
    }

    // A grid that is read has at least one row and one column; markers() relies on this when it
    // takes rows > 0 to mean that there are dots to avoid.
    BoardGrid grid(const Eigen::Vector2d& size) const {
        BoardGrid g;
        const json* value = member(object_, "grid");
        if (value == nullptr) return g;
        check_members(*value, "grid", {"rows", "cols", "spacing", "radius"});
        g.rows = static_cast<int>(
            integer(required(*value, "grid", "rows"), "grid.rows", 1, kMaxGridSide));
        g.cols = static_cast<int>(
            integer(required(*value, "grid", "cols"), "grid.cols", 1, kMaxGridSide));
        g.spacing = r_.positive(required(*value, "grid", "spacing"), "grid.spacing");
        g.radius = r_.positive(required(*value, "grid", "radius"), "grid.radius");
        // Dots that just touch are refused too: radius 2 needs a spacing above 4, not equal to it.
        // Written as a negation, the test would also refuse a NaN.
        if (!(g.spacing > 2.0 * g.radius)) {
            r_.fail("grid.spacing", "must be more than twice the radius, or the dots would touch");
        }
        // Half the extent of a grid centred on the board: half of the cols - 1 gaps plus one
        // radius. With 5 columns, spacing 10 and radius 2 this is 2 * 10 + 2 = 22, so the grid is
        // 44 mm wide. Dividing by 2.0 keeps the half gap of an even count. Reaching exactly to the
        // board's edge is allowed.
        const double half_w = (g.cols - 1) / 2.0 * g.spacing + g.radius;
        const double half_h = (g.rows - 1) / 2.0 * g.spacing + g.radius;
        if (half_w > size.x() / 2.0 || half_h > size.y() / 2.0) {
            r_.fail("grid", "the grid (" + number_text(2 * half_w) + " x " +
                                number_text(2 * half_h) + " mm) does not fit on the board");
        }
        return g;
    }

    // Accepts markers one at a time, each tested against the board, the markers accepted before it
    // and the grid. The first failure refuses the whole board.
    std::vector<BoardMarker> markers(const BoardPrint& print) const {
        std::vector<BoardMarker> out;
        const json* list = member(object_, "markers");
        if (list == nullptr) return out;
        if (!list->is_array()) r_.fail("markers", "must be a list of markers");
        if (list->size() > kMaxMarkers) {
            r_.fail("markers", json_fields::too_many(list->size(), kMaxMarkers, "markers"));
        }
        const vision::MarkerFamily& f = print.family;
        for (std::size_t i = 0; i < list->size(); ++i) {
            const std::string field = "markers[" + std::to_string(i) + "]";
            const json& value = (*list)[i];
            check_members(value, field, {"code", "x", "y", "r0"});
            BoardMarker m;
            const json& code = required(value, field, "code");
            // The wide range lets a code far out of bounds get as far as the refusal that quotes
            // it. The validity test has to come before the cast to int below: 4294967301 would
            // turn into 5 in 32 bits.
            const long long c = integer(code, field + ".code", -(1LL << 62), 1LL << 62);
            if (!vision::is_valid_code(f.N, c)) {
                r_.fail(field + ".code", "code " + std::to_string(c) +
                                             " is not a valid code for N = " + std::to_string(f.N));
            }
            m.code = static_cast<int>(c);
            m.x = coordinate(required(value, field, "x"), field + ".x");
            m.y = coordinate(required(value, field, "y"), field + ".y");
            m.r0 = r_.positive(required(value, field, "r0"), field + ".r0");
            // The ring's outer radius, not r0, is what must stay clear in every test below. With
            // r0 = 5 and a ratio of 3 a marker takes up 15 mm around its centre.
            const double r2 = m.r0 * f.r2_to_r0;
            // Coordinates count from the board's centre, hence the half sizes. On a board 200 mm
            // wide a marker with r2 = 15 may have x from -85 to 85, both ends included.
            if (std::abs(m.x) + r2 > print.size.x() / 2.0 ||
                std::abs(m.y) + r2 > print.size.y() / 2.0) {
                r_.fail(field, "the marker (out to its ring's radius " + number_text(r2) +
                                   " mm) does not lie inside the board");
            }
            // Comparing with earlier markers only covers each pair once, and the refusal names the
            // later of the two. Rings may touch but not cross: two of radius 15 need centres at
            // least 30 mm apart.
            for (std::size_t j = 0; j < out.size(); ++j) {
                const double reach = r2 + out[j].r0 * f.r2_to_r0;
                if (std::hypot(m.x - out[j].x, m.y - out[j].y) < reach) {
                    r_.fail(field, "overlaps markers[" + std::to_string(j) + "]");
                }
            }
            if (print.grid.rows > 0 && overlaps_grid(print.grid, m.x, m.y, r2)) {
                r_.fail(field, "overlaps a dot of the grid");
            }
            out.push_back(m);
        }
        return out;
    }

    // In a rectangular lattice the dot nearest a point is the one of its rounded, clamped row
    // and column.
    static bool overlaps_grid(const BoardGrid& g, double x, double y, double reach) {
        // Turns a position, in spacings from the grid's centre, into an index. With 4 columns, 1.2
        // gives 1.2 + 1.5 = 2.7, so index 3; a far 5.0 gives 6.5, rounded to 7 and clamped to 3.
        // The clamp is done on the double because converting one outside int's range is undefined.
        const auto nearest = [](double at, int count) {
            const double index = std::round(at + (count - 1) / 2.0);
            return static_cast<int>(std::clamp(index, 0.0, double(count - 1)));
        };
        // Correct only while BoardGrid::dot counts columns along +x and rows along +y from the
        // centre; a change there must be matched here.
        const int col = nearest(x / g.spacing, g.cols);
        const int row = nearest(y / g.spacing, g.rows);
        // One distance is enough because all dots share one radius, so if the nearest is clear the
        // others are too.
        return (Eigen::Vector2d(x, y) - g.dot(row, col)).norm() < reach + g.radius;
    }

    // Both are references, which suits the temporary that read_board makes; a BoardReader must not
    // be kept beyond its arguments.
    const ObjectReader& r_;
    const json& object_;
};

}  // namespace

std::shared_ptr<Object> read_board(const ObjectReader& reader, const json& object) {
    return BoardReader(reader, object).read();
}

}  // namespace detail
}  // namespace scene
}  // namespace qobemu
