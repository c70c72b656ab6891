/*
 * Saves point maps as PLY files and loads them back, converting between millimetres in memory and
 * the file's unit. Saving writes a header, then the vertices in chunks built as strings, and
 * commits only once every write has succeeded. Loading goes from the cheap checks to the costly
 * ones: the header and its columns, the vertex count, the recorded grid and the bytes left in the
 * file, and only then is the map allocated and filled. The binary and the ASCII reader both decode
 * a vertex into a row of doubles, one per property, from which store_vertex picks by the indices
 * in Columns.
 */
#include "formats/ply.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/last_error.h"
#include "formats/files.h"
#include "formats/ply_header.h"

namespace qobemu {
namespace {

// append_vertex copies doubles to the file as they lie in memory, and read_binary decodes without
// swapping, so both depend on the byte order of the machine.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "binary PLY is written little-endian");

// Vertices per write and per fread. With only x, y, z as doubles a chunk takes 16384 x 24 = 393216
// bytes.
constexpr std::size_t kChunkVertices = 16384;

// 1500 mm becomes 1.5 in metres. A NaN stays NaN through the division, so invalid points need no
// case of their own.
double to_file_unit(double millimetres, QOB::PointMapUnit::Enum unit) {
    return unit == QOB::PointMapUnit::Meter ? millimetres / 1000.0 : millimetres;
}

// The inverse of to_file_unit. The unit comes from the caller of load_ply; the "comment unit" line
// of the header is skipped on reading and does not choose it.
double from_file_unit(double value, QOB::PointMapUnit::Enum unit) {
    return unit == QOB::PointMapUnit::Meter ? value * 1000.0 : value;
}

// ---- writing ----

std::string header_text(const QOB::Size& size, bool normals, bool colours,
                        QOB::PointMapUnit::Enum unit, bool binary) {
    std::string h = "ply\n";
    h += binary ? "format binary_little_endian 1.0\n" : "format ascii 1.0\n";
    h += unit == QOB::PointMapUnit::Meter ? "comment unit meter\n" : "comment unit millimeter\n";
    h += "obj_info width " + std::to_string(size.width) + "\n";
    h += "obj_info height " + std::to_string(size.height) + "\n";
    h += "element vertex " + std::to_string(std::size_t(size.width) * size.height) + "\n";
    // The order of these properties must match the order in which append_vertex writes the values,
    // as nothing else in the file tells a reader which value is which.
    h += "property double x\nproperty double y\nproperty double z\n";
    if (normals) h += "property double nx\nproperty double ny\nproperty double nz\n";
    if (colours) h += "property uchar red\nproperty uchar green\nproperty uchar blue\n";
    return h + "end_header\n";
}

// to_chars without a precision gives the shortest text that reads back to the same double. That is
// at most 24 characters, as in -1.7976931348623157e+308, so the buffer suffices and the error code
// needs no test.
void append_number(std::string& out, double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void append_vertex(std::string& out, std::size_t i, const double* points, const double* normals,
                   const std::vector<unsigned char>& rgb, QOB::PointMapUnit::Enum unit,
                   bool binary) {
    // Room for a point and a normal; n ends at 3 or 6 and decides how many are written.
    double values[6];
    std::size_t n = 0;
    for (int k = 0; k < 3; ++k) values[n++] = to_file_unit(points[3 * i + k], unit);
    if (normals) {
        for (int k = 0; k < 3; ++k) values[n++] = normals[3 * i + k];
    }
    // Binary records have no padding: 24 bytes for a point, 48 with its normal, and 3 more for
    // colours, so 51 at most. This agrees with the stride a reader adds up from the header.
    if (binary) {
        out.append(reinterpret_cast<const char*>(values), n * sizeof(double));
        if (!rgb.empty()) out.append(reinterpret_cast<const char*>(&rgb[3 * i]), 3);
        return;
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (k) out += ' ';
        append_number(out, values[k]);
    }
    // to_string promotes the byte to an int, so a colour is written as digits and not as a
    // character.
    for (std::size_t k = 0; k < 3 && !rgb.empty(); ++k) {
        out += ' ';
        out += std::to_string(rgb[3 * i + k]);
    }
    out += '\n';
}

// ---- reading ----

// A grid extent the header records, "?" when it records none.
std::string extent_text(long long extent) { return extent < 0 ? "?" : std::to_string(extent); }

// Where the wanted values stand in a row, as indices into the vertex element's properties. The
// entries of normal are usable only when normals is true; otherwise they hold -1.
struct Columns {
    int point[3];
    int normal[3];
    bool normals = false;
};

// Looks the columns up by name, so a file may hold them in any order and among other properties.
// Each of x, y, z is required, while normals must be complete or absent: nx and ny without nz is
// refused.
bool find_columns(const PlyElement& vertices, Columns* c, std::string* why) {
    const char* point_names[3] = {"x", "y", "z"};
    const char* normal_names[3] = {"nx", "ny", "nz"};
    int found_normals = 0;
    for (int k = 0; k < 3; ++k) {
        c->point[k] = vertices.property(point_names[k]);
        c->normal[k] = vertices.property(normal_names[k]);
        if (c->point[k] < 0) {
            *why = std::string("has no vertex property ") + point_names[k];
            return false;
        }
        found_normals += c->normal[k] >= 0;
    }
    if (found_normals != 0 && found_normals != 3) {
        *why = "has only some of the normal properties nx, ny, nz";
        return false;
    }
    c->normals = found_normals == 3;
    return true;
}

void store_vertex(PointMapObject& map, std::size_t i, const double* row, const Columns& c,
                  QOB::PointMapUnit::Enum unit) {
    for (int k = 0; k < 3; ++k) map.points[3 * i + k] = from_file_unit(row[c.point[k]], unit);
    // The caller creates the map with normals under this same flag, so map.normals is written only
    // when the map was made for them.
    if (c.normals) {
        for (int k = 0; k < 3; ++k) map.normals[3 * i + k] = row[c.normal[k]];
    }
}

// False means that the file ended early, the one failure here, which is why there is no reason to
// hand back.
bool read_binary(std::FILE* file, const PlyElement& vertices, const Columns& c, PointMapObject& map,
                 QOB::PointMapUnit::Enum unit) {
    // Sized by the vertices the file holds, so that a header of many properties over few
    // vertices cannot ask for more memory than the file's own size.
    std::vector<unsigned char> chunk(vertices.stride *
                                     std::min<std::size_t>(kChunkVertices, vertices.count));
    std::vector<double> row(vertices.properties.size());
    for (std::size_t first = 0; first < vertices.count; first += kChunkVertices) {
        // The last chunk may be short: 40000 vertices are read as 16384, 16384 and 7232.
        const std::size_t n = std::min<std::size_t>(kChunkVertices, vertices.count - first);
        // With the stride as the item size, fread counts whole records, so a record cut off at the
        // end of the file is not counted. The stride is the full record length because a point
        // map's header refuses list properties.
        if (std::fread(chunk.data(), vertices.stride, n, file) != n) return false;
        for (std::size_t v = 0; v < n; ++v) {
            const unsigned char* record = chunk.data() + v * vertices.stride;
            // Decodes every property, wanted or not, so that the indices in Columns fit the row
            // directly.
            for (std::size_t k = 0; k < row.size(); ++k) {
                row[k] = ply_decode(record + vertices.properties[k].offset,
                                    vertices.properties[k].type, false);
            }
            store_vertex(map, first + v, row.data(), c, unit);
        }
    }
    return true;
}

// Takes one line per vertex. Values after the last described property are ignored, and a blank
// line counts as a vertex without numbers and is refused.
bool read_ascii(std::FILE* file, const PlyElement& vertices, const Columns& c, PointMapObject& map,
                QOB::PointMapUnit::Enum unit, std::string* why) {
    char line[kMaxPlyLineBytes];
    std::vector<double> row(vertices.properties.size());
    for (std::size_t v = 0; v < vertices.count; ++v) {
        bool too_long = false;
        if (!read_ply_line(file, line, &too_long)) {
            *why = too_long
                       ? "is corrupted: vertex " + std::to_string(v) + " is longer than 4096 bytes"
                       : "is truncated: vertex " + std::to_string(v) + " of " +
                             std::to_string(vertices.count) + " is missing";
            return false;
        }
        const char* p = line;
        for (std::size_t k = 0; k < row.size(); ++k) {
            char* end = nullptr;
            // strtod skips leading blanks and also reads "nan", the text that append_number writes
            // for invalid points.
            row[k] = std::strtod(p, &end);
            // Nothing was converted. At the end of the file the last line was cut short; anywhere
            // else the line itself is bad.
            if (end == p) {
                *why = std::feof(file) ? "is truncated: vertex " + std::to_string(v) + " of " +
                                             std::to_string(vertices.count) + " is cut off"
                                       : "is corrupted: vertex " + std::to_string(v) +
                                             " has no number for " + vertices.properties[k].name;
                return false;
            }
            p = end;
        }
        store_vertex(map, v, row.data(), c, unit);
    }
    return true;
}

}  // namespace

bool save_ply(const char* operation, const char* name, const QOB::Size& size, const double* points,
              const double* normals, const std::vector<unsigned char>& rgb,
              QOB::PointMapUnit::Enum unit, bool binary) {
    OutputFile file;
    if (!file.open(operation, name)) return false;
    if (!file.write(header_text(size, normals != nullptr, !rgb.empty(), unit, binary)))
        return false;
    // Both extents are widened before the multiplication, so the product is not computed in a
    // narrower type.
    const std::size_t count = std::size_t(size.width) * std::size_t(size.height);
    std::string chunk;
    // One chunk string is reused for all writes, which bounds the memory by a chunk and not by the
    // size of the map.
    for (std::size_t first = 0; first < count; first += kChunkVertices) {
        chunk.clear();
        const std::size_t last = std::min(count, first + kChunkVertices);
        for (std::size_t i = first; i < last; ++i) {
            append_vertex(chunk, i, points, normals, rgb, unit, binary);
        }
        if (!file.write(chunk)) return false;
    }
    return file.commit();
}

std::shared_ptr<PointMapObject> load_ply(const char* operation, const char* name,
                                         const QOB::Size& size, QOB::PointMapUnit::Enum unit) {
    if (!check_size(operation, size)) return nullptr;
    InputFile file;
    if (!file.open(operation, name)) return nullptr;
    PlyHeader header;
    Columns c;
    std::string why;
    // The order matters: front() is valid only after read_ply_header succeeds, since it refuses a
    // header without a vertex element.
    if (!read_ply_header(file.stream(), PlyHeaderUse::PointMap, &header, &why) ||
        !find_columns(header.elements.front(), &c, &why)) {
        file_fail(kBadFormat, operation, name, why);
        return nullptr;
    }
    // The header puts the vertices first and describes no other element.
    const PlyElement& vertices = header.elements.front();
    const unsigned long long wanted = std::size_t(size.width) * std::size_t(size.height);
    if (vertices.count != wanted) {
        file_fail(kBadFormat, operation, name,
                  "holds " + std::to_string(vertices.count) + " vertices; the requested size " +
                      std::to_string(size.width) + "x" + std::to_string(size.height) + " needs " +
                      std::to_string(wanted));
        return nullptr;
    }
    const long long width = header.width, height = header.height;
    // An extent of -1 was not recorded and is not compared. The count alone would let a 480x640
    // file pass for 640x480, as both hold 307200 vertices.
    if ((width >= 0 && width != size.width) || (height >= 0 && height != size.height)) {
        file_fail(kBadFormat, operation, name,
                  "is organised as " + extent_text(width) + "x" + extent_text(height) +
                      ", not as the requested " + std::to_string(size.width) + "x" +
                      std::to_string(size.height));
        return nullptr;
    }
    // Every vertex needs stride bytes in binary, and at least one character and one separator
    // per value in ASCII: a short file is refused before anything is allocated.
    const std::size_t remaining = file.size() > header.bytes ? file.size() - header.bytes : 0;
    // For 307200 vertices of three doubles, binary needs 307200 x 24 = 7372800 bytes and ASCII at
    // least 307200 x 6 - 1 = 1843199, as the last value needs no separator. More bytes than that
    // are accepted, because later elements may follow.
    const std::size_t needed =
        header.binary() ? wanted * vertices.stride : wanted * 2 * vertices.properties.size() - 1;
    if (remaining < needed) {
        file_fail(kBadFormat, operation, name,
                  "is truncated: " + std::to_string(wanted) + " vertices need at least " +
                      std::to_string(needed) + " bytes, " + std::to_string(remaining) + " remain");
        return nullptr;
    }
    // The type follows the file's columns: a file with normals always gives a map with normals.
    auto map = new_point_map(
        operation, c.normals ? QOB::PointMapType::PointsNormals : QOB::PointMapType::PointsOnly,
        size);
    if (!map) return nullptr;
    const bool read = header.binary() ? read_binary(file.stream(), vertices, c, *map, unit)
                                      : read_ascii(file.stream(), vertices, c, *map, unit, &why);
    if (!read) {
        // read_binary sets no reason, so its only failure is worded here.
        file_fail(kBadFormat, operation, name, header.binary() ? "is truncated" : why);
        return nullptr;
    }
    return map;
}

}  // namespace qobemu
