// PLY meshes: a vertex element with scalar x, y, z of any numeric type, and a face element with a
// list "vertex_indices" (or "vertex_index") of any integer types; other properties and elements
// are read past. ASCII, binary little- and big-endian. A face of n > 3 corners becomes a fan of
// n - 2 triangles around its first corner.
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/number_text.h"
#include "formats/mesh_readers.h"
#include "formats/ply_header.h"
#include "formats/ply_rows.h"

namespace qobemu {
namespace {

// Where the mesh is in the file's elements.
struct Layout {
    // Both are indices into header.elements, and the fields below index that element's properties;
    // -1 stands for a property not found.
    std::size_t vertex_element = 0;
    std::size_t face_element = 0;
    int coordinates[3] = {-1, -1, -1};  // properties x, y, z of the vertex element
    int corners = -1;                   // the face element's list of vertex indices
};

bool find_layout(const PlyHeader& header, Layout* layout, std::string* why) {
    const PlyElement* faces = header.element("face");
    if (faces == nullptr) {
        *why = "has no face element";
        return false;
    }
    const PlyElement* vertices = header.element("vertex");
    layout->vertex_element = std::size_t(vertices - header.elements.data());
    layout->face_element = std::size_t(faces - header.elements.data());
    const char* names[3] = {"x", "y", "z"};
    for (int k = 0; k < 3; ++k) {
        layout->coordinates[k] = vertices->property(names[k]);
        // A list called x is as useless here as a missing one: a coordinate takes exactly one
        // value per row.
        if (layout->coordinates[k] < 0 || vertices->properties[layout->coordinates[k]].list) {
            *why = std::string("has no scalar vertex property ") + names[k];
            return false;
        }
    }
    layout->corners = faces->property("vertex_indices");
    // The second name is tried only when the first is absent. A vertex_indices that is there but
    // holds floats is refused below, even beside a usable vertex_index.
    if (layout->corners < 0) layout->corners = faces->property("vertex_index");
    const PlyProperty* corners =
        layout->corners < 0 ? nullptr : &faces->properties[layout->corners];
    if (corners == nullptr || !corners->list || !ply_scalar_is_integer(corners->type)) {
        *why = "has no face property vertex_indices that is a list of integers";
        return false;
    }
    return true;
}

// The fewest bytes a row of element can take: binary, its scalars and list lengths (and the three
// corners a face needs at least); ASCII, a digit and a separator for each of those.
unsigned long long least_row_bytes(const PlyElement& element, bool binary, const Layout& layout,
                                   bool faces) {
    // With binary float x, y, z a vertex row takes 3 * 4 = 12 bytes, and a face row with a uchar
    // length and int corners takes 1 + 3 * 4 = 13. In ASCII the same rows take 6 and 8, as "3 0 1
    // 2" has four digits and four separators. Any other list counts for its length alone, since it
    // may be empty.
    unsigned long long bytes = 0;
    for (std::size_t p = 0; p < element.properties.size(); ++p) {
        const PlyProperty& property = element.properties[p];
        const bool corners = faces && int(p) == layout.corners;
        const unsigned long long values = corners ? 4 : 1;
        bytes += binary ? ply_scalar_bytes(property.list ? property.count_type : property.type) +
                              (corners ? 3 * ply_scalar_bytes(property.type) : 0)
                        : 2 * values;
    }
    // An ASCII row without properties still takes its line end. A binary one takes nothing, so 0
    // can be returned and the caller must not divide by it.
    return binary ? bytes : std::max<unsigned long long>(bytes, 1);
}

// Refuses counts the file is too short to hold, before anything is allocated from them.
bool check_counts(const PlyHeader& header, const Layout& layout, std::size_t file_size,
                  std::string* why) {
    const PlyElement& vertices = header.elements[layout.vertex_element];
    const PlyElement& faces = header.elements[layout.face_element];
    if (vertices.count > kMaxMeshVertices) {
        *why = "more than " + std::to_string(kMaxMeshVertices) + " vertices";
        return false;
    }
    if (faces.count > kMaxMeshTriangles) {
        *why = too_many_triangles();
        return false;
    }
    // Sizes are unsigned, so a plain subtraction would wrap to a huge number if the header were
    // the longer.
    const std::size_t remaining = file_size > header.bytes ? file_size - header.bytes : 0;
    // In ASCII the last value of the file needs no separator after it.
    const std::size_t room = remaining + (header.binary() ? 0 : 1);
    // Elements after the later of the two are not read, so their counts are not held against the
    // file.
    const std::size_t last = std::max(layout.vertex_element, layout.face_element);
    unsigned long long needed = 0;
    for (std::size_t e = 0; e <= last; ++e) {
        const PlyElement& element = header.elements[e];
        const unsigned long long row =
            least_row_bytes(element, header.binary(), layout, e == layout.face_element);
        // Dividing the room left, instead of multiplying the count, keeps a huge count from
        // overflowing. With 100 bytes of room, 40 already needed and rows of 13, the limit is 60 /
        // 13 = 4 rows, so a count of 5 is refused. A count that passes keeps the sum below within
        // room.
        if (row > 0 && element.count > (room - std::min<unsigned long long>(needed, room)) / row) {
            *why = "truncated: " + std::to_string(vertices.count) + " vertices and " +
                   std::to_string(faces.count) + " faces need more than the " +
                   std::to_string(remaining) + " bytes after the header";
            return false;
        }
        needed += element.count * row;
    }
    return true;
}

// Reads the rows of the elements up to the vertices and faces, keeping those two.
class PlyMeshReader {
public:
    // The header, layout and rows are kept by reference and must outlive the reader.
    PlyMeshReader(const PlyHeader& header, const Layout& layout, PlyRows& rows, TriangleMesh* mesh,
                  std::string* why)
        : header_(header), layout_(layout), rows_(rows), mesh_(mesh), why_(why) {}

    bool read();

private:
    bool element(std::size_t e);
    bool property(const PlyElement& element, std::size_t p, unsigned long long row);
    bool add_corner(double index, std::size_t corner, unsigned long long face);
    bool refuse(const PlyElement& element, unsigned long long row, const std::string& reason);
    bool failed(PlyRows::Read read, const PlyElement& element, unsigned long long row);

    const PlyHeader& header_;
    const Layout& layout_;
    PlyRows& rows_;
    TriangleMesh* mesh_;
    std::string* why_;
    // Filled by property() in whatever order the file gives the coordinates, and copied to the
    // mesh by element() once the row is complete.
    float vertex_[3] = {};
    std::uint32_t first_corner_ = 0;
    std::uint32_t previous_corner_ = 0;
};

bool PlyMeshReader::refuse(const PlyElement& element, unsigned long long row,
                           const std::string& reason) {
    *why_ = element.name + " " + std::to_string(row) + ": " + reason;
    return false;
}

// Turns a read that gave no value into a message. End has two meanings: in binary the file is out
// of bytes, while in ASCII it may be only the line that is short, so that text names both.
bool PlyMeshReader::failed(PlyRows::Read read, const PlyElement& element, unsigned long long row) {
    switch (read) {
        case PlyRows::Read::End:
            if (header_.binary()) {
                *why_ = "truncated: the file ends in " + element.name + " " + std::to_string(row);
                return false;
            }
            return refuse(element, row, "fewer values than its properties, or the file ends");
        case PlyRows::Read::NotANumber: return refuse(element, row, "a value is not a number");
        case PlyRows::Read::TooLong: return refuse(element, row, "a line longer than 4096 bytes");
        case PlyRows::Read::Value: break;
    }
    return true;
}

bool PlyMeshReader::add_corner(double index, std::size_t corner, unsigned long long face) {
    // Faces may come before their vertices: they refer to the vertices the header promises.
    const unsigned long long vertices = header_.elements[layout_.vertex_element].count;
    // The range check has to come before the cast, since converting a negative or too large double
    // to an unsigned integer is undefined.
    if (!(index >= 0 && index < double(vertices))) {
        return refuse(header_.elements[layout_.face_element], face,
                      "vertex index " + number_text(index, 19) + " of " + std::to_string(vertices) +
                          " vertices");
    }
    const auto vertex = static_cast<std::uint32_t>(index);
    // Corners 4, 7, 9, 2 give the triangles (4, 7, 9) and (4, 9, 2): the first two only fill the
    // state, and each later one closes a triangle with the first and the previous.
    if (corner >= 2) {
        // check_counts() limited the faces, but one face of many corners makes many triangles, so
        // the limit has to be held here as well.
        if (mesh_->triangle_count() == kMaxMeshTriangles) {
            *why_ = too_many_triangles();
            return false;
        }
        mesh_->triangles.insert(mesh_->triangles.end(), {first_corner_, previous_corner_, vertex});
    }
    if (corner == 0) first_corner_ = vertex;
    previous_corner_ = vertex;
    return true;
}

bool PlyMeshReader::property(const PlyElement& element, std::size_t p, unsigned long long row) {
    const PlyProperty& property = element.properties[p];
    // Elements are told apart by address, so element must refer into header_.elements; a copy
    // would match neither and its values would be dropped.
    const bool vertices = &element == &header_.elements[layout_.vertex_element];
    const bool corners =
        &element == &header_.elements[layout_.face_element] && int(p) == layout_.corners;
    double value = 0.0;
    if (!property.list) {
        // Scalars that are not coordinates are read and dropped, which keeps the values after them
        // in step.
        const PlyRows::Read read = rows_.value(property.type, &value);
        if (read != PlyRows::Read::Value) return failed(read, element, row);
        for (int k = 0; k < 3 && vertices; ++k) {
            if (int(p) == layout_.coordinates[k] && !to_finite_float(value, &vertex_[k])) {
                return refuse(
                    element, row,
                    property.name + " is not finite in float (" + number_text(value) + ")");
            }
        }
        return true;
    }
    // value holds the list's length first and its items later, so the length is copied to items
    // before the loop overwrites it.
    const PlyRows::Read read = rows_.value(property.count_type, &value);
    if (read != PlyRows::Read::Value) return failed(read, element, row);
    if (corners && value < 3) {
        return refuse(element, row, number_text(value) + " corners; a face needs at least 3");
    }
    // A length may be of a signed type; a negative one must not reach the unsigned cast.
    if (value < 0) return refuse(element, row, "a list of " + number_text(value) + " items");
    const auto items = static_cast<unsigned long long>(value);
    // Nothing is allocated from the length, so a false one costs no memory up front: the loop
    // stops when the row or the file runs out.
    for (unsigned long long i = 0; i < items; ++i) {
        const PlyRows::Read item = rows_.value(property.type, &value);
        if (item != PlyRows::Read::Value) return failed(item, element, row);
        // add_corner() only distinguishes corners 0, 1 and later ones, hence the cap at 2.
        if (corners && !add_corner(value, std::size_t(std::min(i, 2ull)), row)) return false;
    }
    return true;
}

bool PlyMeshReader::element(std::size_t e) {
    const PlyElement& element = header_.elements[e];
    const bool vertices = e == layout_.vertex_element;
    // Skipping whole rows needs a fixed row size, which lists rule out. ASCII elements go through
    // the loop even when nothing in them is kept, so their values are checked too.
    if (!element.has_lists && !vertices && header_.binary()) {
        if (rows_.skip_rows(element)) return true;
        *why_ = "truncated: the file ends in " + element.name + " elements";
        return false;
    }
    for (unsigned long long row = 0; row < element.count; ++row) {
        const PlyRows::Read read = rows_.start_row();
        if (read != PlyRows::Read::Value) return failed(read, element, row);
        for (std::size_t p = 0; p < element.properties.size(); ++p) {
            if (!property(element, p, row)) return false;
        }
        if (!rows_.row_finished()) return refuse(element, row, "more values than its properties");
        // One vertex per row, in file order, is what lets a face's index be stored without an
        // offset.
        if (vertices) mesh_->vertices.insert(mesh_->vertices.end(), vertex_, vertex_ + 3);
    }
    return true;
}

bool PlyMeshReader::read() {
    const std::size_t last = std::max(layout_.vertex_element, layout_.face_element);
    for (std::size_t e = 0; e <= last; ++e) {
        if (!element(e)) return false;
    }
    return true;
}

}  // namespace

// The order matters: the counts are checked against the file's size before they size the two
// reserves. The mesh is expected to come in empty, since corner indices count from its first
// vertex; after a failure it may hold part of the file.
bool read_ply_mesh(InputFile& file, TriangleMesh* mesh, std::string* why) {
    PlyHeader header;
    Layout layout;
    if (!read_ply_header(file.stream(), PlyHeaderUse::Mesh, &header, why) ||
        !find_layout(header, &layout, why) || !check_counts(header, layout, file.size(), why)) {
        return false;
    }
    mesh->vertices.reserve(3 * header.elements[layout.vertex_element].count);
    // Three indices per face is exact for triangles and a minimum for larger faces, for which the
    // vector grows.
    mesh->triangles.reserve(3 * header.elements[layout.face_element].count);
    const auto rows = ply_rows(file.stream(), header.format, file.size() - header.bytes);
    return PlyMeshReader(header, layout, *rows, mesh, why).read();
}

}  // namespace qobemu
