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

namespace qobemu {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "binary PLY is written little-endian");

constexpr std::size_t kMaxLineBytes = 4096;
constexpr std::size_t kChunkVertices = 16384;

double to_file_unit(double millimetres, QOB::PointMapUnit::Enum unit) {
    return unit == QOB::PointMapUnit::Meter ? millimetres / 1000.0 : millimetres;
}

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
    h += "property double x\nproperty double y\nproperty double z\n";
    if (normals) h += "property double nx\nproperty double ny\nproperty double nz\n";
    if (colours) h += "property uchar red\nproperty uchar green\nproperty uchar blue\n";
    return h + "end_header\n";
}

void append_number(std::string& out, double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void append_vertex(std::string& out, std::size_t i, const double* points, const double* normals,
                   const std::vector<unsigned char>& rgb, QOB::PointMapUnit::Enum unit,
                   bool binary) {
    double values[6];
    std::size_t n = 0;
    for (int k = 0; k < 3; ++k) values[n++] = to_file_unit(points[3 * i + k], unit);
    if (normals) {
        for (int k = 0; k < 3; ++k) values[n++] = normals[3 * i + k];
    }
    if (binary) {
        out.append(reinterpret_cast<const char*>(values), n * sizeof(double));
        if (!rgb.empty()) out.append(reinterpret_cast<const char*>(&rgb[3 * i]), 3);
        return;
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (k) out += ' ';
        append_number(out, values[k]);
    }
    for (std::size_t k = 0; k < 3 && !rgb.empty(); ++k) {
        out += ' ';
        out += std::to_string(rgb[3 * i + k]);
    }
    out += '\n';
}

// ---- reading ----

// A grid extent the header records, "?" when it records none.
std::string extent_text(long long extent) { return extent < 0 ? "?" : std::to_string(extent); }

enum class Scalar { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

struct Property {
    std::string name;
    Scalar type;
    std::size_t offset;  // within a binary vertex record
};

struct Header {
    bool binary = false;
    bool has_format = false;
    bool has_vertices = false;
    unsigned long long vertices = 0;
    std::vector<Property> properties;
    std::size_t stride = 0;
    long long width = -1;
    long long height = -1;
    std::size_t bytes = 0;  // of the header itself
};

bool scalar_of(const std::string& name, Scalar* type, std::size_t* bytes) {
    static const struct {
        const char* names[2];
        Scalar type;
        std::size_t bytes;
    } kScalars[] = {
        {{"char", "int8"}, Scalar::Int8, 1},        {{"uchar", "uint8"}, Scalar::UInt8, 1},
        {{"short", "int16"}, Scalar::Int16, 2},     {{"ushort", "uint16"}, Scalar::UInt16, 2},
        {{"int", "int32"}, Scalar::Int32, 4},       {{"uint", "uint32"}, Scalar::UInt32, 4},
        {{"float", "float32"}, Scalar::Float32, 4}, {{"double", "float64"}, Scalar::Float64, 8},
    };
    for (const auto& s : kScalars) {
        if (name == s.names[0] || name == s.names[1]) {
            *type = s.type;
            *bytes = s.bytes;
            return true;
        }
    }
    return false;
}

template <class T>
double load_as(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<double>(v);
}

double decode(const unsigned char* p, Scalar type) {
    switch (type) {
        case Scalar::Int8: return load_as<std::int8_t>(p);
        case Scalar::UInt8: return load_as<std::uint8_t>(p);
        case Scalar::Int16: return load_as<std::int16_t>(p);
        case Scalar::UInt16: return load_as<std::uint16_t>(p);
        case Scalar::Int32: return load_as<std::int32_t>(p);
        case Scalar::UInt32: return load_as<std::uint32_t>(p);
        case Scalar::Float32: return load_as<float>(p);
        case Scalar::Float64: return load_as<double>(p);
    }
    return 0.0;
}

// Reads one line of at most kMaxLineBytes into buffer, without its line end; false at the end
// of the file or for a longer line (*too_long then says which).
bool read_line(std::FILE* file, char* buffer, bool* too_long) {
    *too_long = false;
    if (std::fgets(buffer, int(kMaxLineBytes), file) == nullptr) return false;
    std::size_t n = std::strlen(buffer);
    if (n > 0 && buffer[n - 1] == '\n') {
        buffer[--n] = '\0';
    } else if (!std::feof(file)) {
        *too_long = true;
        return false;
    }
    if (n > 0 && buffer[n - 1] == '\r') buffer[--n] = '\0';
    return true;
}

std::vector<std::string> words_of(const char* line) {
    std::vector<std::string> words;
    const char* p = line;
    while (*p) {
        while (*p == ' ' || *p == '\t') ++p;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t') ++p;
        if (p > start) words.emplace_back(start, p);
    }
    return words;
}

bool parse_count(const std::string& text, unsigned long long* value) {
    if (text.empty() || text.size() > 19 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

bool parse_header(std::FILE* file, Header* h, std::string* why) {
    char line[kMaxLineBytes];
    bool too_long = false;
    if (!read_line(file, line, &too_long) || std::strcmp(line, "ply") != 0) {
        *why = "is not a PLY file";
        return false;
    }
    h->bytes = 4;
    bool in_vertex = false;
    while (true) {
        if (!read_line(file, line, &too_long)) {
            *why = too_long ? "has a header line longer than 4096 bytes"
                            : "is truncated in its header";
            return false;
        }
        h->bytes = static_cast<std::size_t>(std::ftell(file));
        if (h->bytes > kMaxHeaderBytes) {
            *why = "has a header longer than 65536 bytes";
            return false;
        }
        const std::vector<std::string> w = words_of(line);
        if (w.empty() || w[0] == "comment") continue;
        if (w[0] == "end_header") break;
        if (w[0] == "format") {
            if (w.size() < 2 || (w[1] != "ascii" && w[1] != "binary_little_endian")) {
                *why = w.size() >= 2 && w[1] == "binary_big_endian"
                           ? "is binary big-endian, which is not supported"
                           : "has an unknown format line";
                return false;
            }
            h->binary = w[1] != "ascii";
            h->has_format = true;
        } else if (w[0] == "obj_info") {
            long long* target = w.size() >= 3 && w[1] == "width"    ? &h->width
                                : w.size() >= 3 && w[1] == "height" ? &h->height
                                                                    : nullptr;
            unsigned long long value = 0;
            if (target && parse_count(w[2], &value)) *target = static_cast<long long>(value);
        } else if (w[0] == "element") {
            unsigned long long count = 0;
            if (w.size() != 3 || !parse_count(w[2], &count)) {
                *why = "has a malformed element line";
                return false;
            }
            if (h->has_vertices == (w[1] == "vertex")) {
                *why = h->has_vertices ? "has two vertex elements"
                                       : "does not start with its vertex element";
                return false;
            }
            in_vertex = w[1] == "vertex";
            if (in_vertex) {
                h->has_vertices = true;
                h->vertices = count;
            }
        } else if (w[0] == "property") {
            if (!in_vertex) continue;  // a property of a later element
            Property p;
            std::size_t bytes = 0;
            if (w.size() >= 2 && w[1] == "list") {
                *why = "has a list property in its vertex element";
                return false;
            }
            if (w.size() != 3 || !scalar_of(w[1], &p.type, &bytes)) {
                *why = "has a malformed vertex property line";
                return false;
            }
            p.name = w[2];
            p.offset = h->stride;
            h->stride += bytes;
            h->properties.push_back(p);
        } else {
            *why = "has an unknown header line '" + w[0] + "'";
            return false;
        }
    }
    if (!h->has_format) {
        *why = "has no format line";
        return false;
    }
    if (!h->has_vertices) {
        *why = "has no vertex element";
        return false;
    }
    return true;
}

int index_of(const Header& h, const char* name) {
    for (std::size_t i = 0; i < h.properties.size(); ++i) {
        if (h.properties[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

struct Columns {
    int point[3];
    int normal[3];
    bool normals = false;
};

bool find_columns(const Header& h, Columns* c, std::string* why) {
    const char* point_names[3] = {"x", "y", "z"};
    const char* normal_names[3] = {"nx", "ny", "nz"};
    int found_normals = 0;
    for (int k = 0; k < 3; ++k) {
        c->point[k] = index_of(h, point_names[k]);
        c->normal[k] = index_of(h, normal_names[k]);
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
    if (c.normals) {
        for (int k = 0; k < 3; ++k) map.normals[3 * i + k] = row[c.normal[k]];
    }
}

bool read_binary(std::FILE* file, const Header& h, const Columns& c, PointMapObject& map,
                 QOB::PointMapUnit::Enum unit) {
    // Sized by the vertices the file holds, so that a header of many properties over few
    // vertices cannot ask for more memory than the file's own size.
    std::vector<unsigned char> chunk(h.stride * std::min<std::size_t>(kChunkVertices, h.vertices));
    std::vector<double> row(h.properties.size());
    for (std::size_t first = 0; first < h.vertices; first += kChunkVertices) {
        const std::size_t n = std::min<std::size_t>(kChunkVertices, h.vertices - first);
        if (std::fread(chunk.data(), h.stride, n, file) != n) return false;
        for (std::size_t v = 0; v < n; ++v) {
            const unsigned char* record = chunk.data() + v * h.stride;
            for (std::size_t k = 0; k < row.size(); ++k) {
                row[k] = decode(record + h.properties[k].offset, h.properties[k].type);
            }
            store_vertex(map, first + v, row.data(), c, unit);
        }
    }
    return true;
}

bool read_ascii(std::FILE* file, const Header& h, const Columns& c, PointMapObject& map,
                QOB::PointMapUnit::Enum unit, std::string* why) {
    char line[kMaxLineBytes];
    std::vector<double> row(h.properties.size());
    for (std::size_t v = 0; v < h.vertices; ++v) {
        bool too_long = false;
        if (!read_line(file, line, &too_long)) {
            *why = too_long
                       ? "is corrupted: vertex " + std::to_string(v) + " is longer than 4096 bytes"
                       : "is truncated: vertex " + std::to_string(v) + " of " +
                             std::to_string(h.vertices) + " is missing";
            return false;
        }
        const char* p = line;
        for (std::size_t k = 0; k < row.size(); ++k) {
            char* end = nullptr;
            row[k] = std::strtod(p, &end);
            if (end == p) {
                *why = std::feof(file) ? "is truncated: vertex " + std::to_string(v) + " of " +
                                             std::to_string(h.vertices) + " is cut off"
                                       : "is corrupted: vertex " + std::to_string(v) +
                                             " has no number for " + h.properties[k].name;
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
    const std::size_t count = std::size_t(size.width) * std::size_t(size.height);
    std::string chunk;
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
    Header h;
    Columns c;
    std::string why;
    if (!parse_header(file.stream(), &h, &why) || !find_columns(h, &c, &why)) {
        file_fail(kBadFormat, operation, name, why);
        return nullptr;
    }
    const unsigned long long wanted = std::size_t(size.width) * std::size_t(size.height);
    if (h.vertices != wanted) {
        file_fail(kBadFormat, operation, name,
                  "holds " + std::to_string(h.vertices) + " vertices; the requested size " +
                      std::to_string(size.width) + "x" + std::to_string(size.height) + " needs " +
                      std::to_string(wanted));
        return nullptr;
    }
    if ((h.width >= 0 && h.width != size.width) || (h.height >= 0 && h.height != size.height)) {
        file_fail(kBadFormat, operation, name,
                  "is organised as " + extent_text(h.width) + "x" + extent_text(h.height) +
                      ", not as the requested " + std::to_string(size.width) + "x" +
                      std::to_string(size.height));
        return nullptr;
    }
    // Every vertex needs stride bytes in binary, and at least one character and one separator
    // per value in ASCII: a short file is refused before anything is allocated.
    const std::size_t remaining = file.size() > h.bytes ? file.size() - h.bytes : 0;
    const std::size_t needed = h.binary ? wanted * h.stride : wanted * 2 * h.properties.size() - 1;
    if (remaining < needed) {
        file_fail(kBadFormat, operation, name,
                  "is truncated: " + std::to_string(wanted) + " vertices need at least " +
                      std::to_string(needed) + " bytes, " + std::to_string(remaining) + " remain");
        return nullptr;
    }
    auto map = new_point_map(
        operation, c.normals ? QOB::PointMapType::PointsNormals : QOB::PointMapType::PointsOnly,
        size);
    if (!map) return nullptr;
    const bool read = h.binary ? read_binary(file.stream(), h, c, *map, unit)
                               : read_ascii(file.stream(), h, c, *map, unit, &why);
    if (!read) {
        file_fail(kBadFormat, operation, name, h.binary ? "is truncated" : why);
        return nullptr;
    }
    return map;
}

}  // namespace qobemu
