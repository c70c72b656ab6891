// The header of a PLY file and the scalars of its rows, shared by the point-map reader (ply.cpp)
// and the mesh reader (ply_mesh.cpp).
//
// A header is "ply", then lines of "format", "comment", "obj_info", "element <name> <count>" and
// "property <type> <name>" or "property list <count type> <item type> <name>", up to
// "end_header". Lines are at most kMaxPlyLineBytes long, the header at most kMaxHeaderBytes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace qobemu {

constexpr std::size_t kMaxPlyLineBytes = 4096;

enum class PlyScalar { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

std::size_t ply_scalar_bytes(PlyScalar type);
bool ply_scalar_is_integer(PlyScalar type);

struct PlyProperty {
    std::string name;
    PlyScalar type = PlyScalar::Float32;  // of the value, or of each item of a list
    bool list = false;
    PlyScalar count_type = PlyScalar::UInt8;  // of a list's length
    std::size_t offset = 0;  // within a binary record; meaningful up to the element's first list
};

struct PlyElement {
    std::string name;
    unsigned long long count = 0;
    std::vector<PlyProperty> properties;
    // Bytes of a binary record: its scalars, and of each list only its length.
    std::size_t stride = 0;
    bool has_lists = false;

    // The index of the property of that name, or -1.
    int property(const char* property_name) const;
};

enum class PlyFormat { Ascii, BinaryLittleEndian, BinaryBigEndian };

struct PlyHeader {
    PlyFormat format = PlyFormat::Ascii;
    std::vector<PlyElement> elements;  // in file order
    long long width = -1;              // obj_info width and height, -1 when not recorded
    long long height = -1;
    std::size_t bytes = 0;  // of the header itself

    bool binary() const { return format != PlyFormat::Ascii; }
    // The element of that name, or null.
    const PlyElement* element(const char* element_name) const;
};

// What a reader takes from a file.
enum class PlyHeaderUse {
    // An organised point map: the vertex element must come first and is the only one described
    // (the property lines of later elements go unchecked), it holds scalars only, and the format
    // is ASCII or binary little-endian.
    PointMap,
    // A mesh: every element is described, in any order, lists included; every format.
    Mesh,
};

// Reads the header from the start of file, leaving the stream at the first row. False with the
// reason in *why ("has a malformed element line").
bool read_ply_header(std::FILE* file, PlyHeaderUse use, PlyHeader* header, std::string* why);

// Reads one line of at most kMaxPlyLineBytes into buffer, without its line end; false at the end
// of the file or for a longer line (*too_long then says which).
bool read_ply_line(std::FILE* file, char* buffer, bool* too_long);

// The scalar stored at p, of the file's byte order.
double ply_decode(const unsigned char* p, PlyScalar type, bool big_endian);

}  // namespace qobemu
