/*
 * Parses PLY headers into elements and properties with their byte offsets, and decodes single
 * scalars from binary rows. read_ply_header takes the header line by line and hands each to a
 * parser chosen by its first word; these fill in one PlyHeader and put a reason in *why when they
 * refuse. The PlyHeaderUse passed along decides which formats, elements and lists are accepted. On
 * success the stream stands at the first row and bytes tells how much the header took, which
 * callers need in order to compare the rows with the file's size.
 */
#include "formats/ply_header.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "formats/files.h"

namespace qobemu {
namespace {

// One scalar type with its two accepted spellings and its size in a binary record.
struct ScalarName {
    const char* names[2];
    PlyScalar type;
    std::size_t bytes;
};

// Names and sizes both come from this table, so a new PlyScalar needs a row here as well as a case
// in ply_decode.
constexpr ScalarName kScalars[] = {
    {{"char", "int8"}, PlyScalar::Int8, 1},        {{"uchar", "uint8"}, PlyScalar::UInt8, 1},
    {{"short", "int16"}, PlyScalar::Int16, 2},     {{"ushort", "uint16"}, PlyScalar::UInt16, 2},
    {{"int", "int32"}, PlyScalar::Int32, 4},       {{"uint", "uint32"}, PlyScalar::UInt32, 4},
    {{"float", "float32"}, PlyScalar::Float32, 4}, {{"double", "float64"}, PlyScalar::Float64, 8},
};

// Names are matched exactly, case included; *type is left alone when none matches.
bool scalar_of(const std::string& name, PlyScalar* type) {
    for (const auto& s : kScalars) {
        if (name == s.names[0] || name == s.names[1]) {
            *type = s.type;
            return true;
        }
    }
    return false;
}

// Copies the bytes out because a record has no padding: a double after a single uchar starts at an
// odd offset, where reading through a cast pointer would be undefined.
template <class T>
double load_as(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<double>(v);
}

// Splits at spaces and tabs, however many stand together; a blank line gives no words.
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
    // Nineteen digits reach at most 9999999999999999999, below 2^64 = 18446744073709551616, so
    // strtoull cannot overflow. Checking for digits first also keeps out signs and blanks, which
    // strtoull would accept.
    if (text.empty() || text.size() > 19 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

bool parse_format(const std::vector<std::string>& w, PlyHeaderUse use, PlyHeader* h,
                  std::string* why) {
    // Only the kind is checked; a missing one becomes an empty string and is refused as unknown.
    const std::string kind = w.size() >= 2 ? w[1] : "";
    if (kind == "ascii") {
        h->format = PlyFormat::Ascii;
    } else if (kind == "binary_little_endian") {
        h->format = PlyFormat::BinaryLittleEndian;
    } else if (kind == "binary_big_endian" && use == PlyHeaderUse::Mesh) {
        h->format = PlyFormat::BinaryBigEndian;
    } else {
        *why = kind == "binary_big_endian" ? "is binary big-endian, which is not supported"
                                           : "has an unknown format line";
        return false;
    }
    return true;
}

// "element <name> <count>". A point map describes its first element only, which must be its
// vertices; *described says whether the element's property lines are to be read.
bool parse_element(const std::vector<std::string>& w, PlyHeaderUse use, PlyHeader* h,
                   bool* described, std::string* why) {
    unsigned long long count = 0;
    if (w.size() != 3 || !parse_count(w[2], &count)) {
        *why = "has a malformed element line";
        return false;
    }
    const bool vertex = w[1] == "vertex";
    // Asked before the new element is added, so it speaks of earlier lines only.
    const bool seen_vertices = h->element("vertex") != nullptr;
    // One comparison covers two errors of a point map: no vertices yet and this is another
    // element, or vertices already there and this is a second set of them. A first vertex element
    // and any later element of another name pass.
    if (use == PlyHeaderUse::PointMap && seen_vertices == vertex) {
        *why = seen_vertices ? "has two vertex elements" : "does not start with its vertex element";
        return false;
    }
    // A mesh may repeat other element names, but its vertices and faces are looked up by name, and
    // a second one would never be found.
    if (use == PlyHeaderUse::Mesh && (vertex || w[1] == "face") && h->element(w[1].c_str())) {
        *why = "has two " + w[1] + " elements";
        return false;
    }
    *described = use == PlyHeaderUse::Mesh || vertex;
    // An element that is not described is not stored, so a point map's header ends up with exactly
    // one element.
    if (*described) {
        PlyElement element;
        element.name = w[1];
        element.count = count;
        h->elements.push_back(std::move(element));
    }
    return true;
}

// "property <type> <name>" or "property list <count type> <item type> <name>".
bool parse_property(const std::vector<std::string>& w, PlyHeaderUse use, PlyElement* element,
                    std::string* why) {
    PlyProperty p;
    const bool list = w.size() >= 2 && w[1] == "list";
    if (list && use == PlyHeaderUse::PointMap) {
        *why = "has a list property in its vertex element";
        return false;
    }
    // The order of the tests matters: count_type is set by scalar_of before it is tested for being
    // an integer. A list's length cannot be a float or double.
    const bool good = list ? w.size() == 5 && scalar_of(w[2], &p.count_type) &&
                                 ply_scalar_is_integer(p.count_type) && scalar_of(w[3], &p.type)
                           : w.size() == 3 && scalar_of(w[1], &p.type);
    if (!good) {
        *why = "has a malformed " + element->name + " property line";
        return false;
    }
    p.name = w.back();
    p.list = list;
    // The offset is the stride before this property is added. For float x, y, z and uchar red the
    // offsets are 0, 4, 8 and 12, and the stride ends at 13. A list adds only the bytes of its
    // length, so offsets after it do not give positions in the file.
    p.offset = element->stride;
    element->stride += ply_scalar_bytes(list ? p.count_type : p.type);
    element->has_lists = element->has_lists || list;
    element->properties.push_back(std::move(p));
    return true;
}

}  // namespace

std::size_t ply_scalar_bytes(PlyScalar type) {
    for (const auto& s : kScalars) {
        if (s.type == type) return s.bytes;
    }
    return 0;
}

bool ply_scalar_is_integer(PlyScalar type) {
    return type != PlyScalar::Float32 && type != PlyScalar::Float64;
}

// The first match wins when a name is repeated. The index also fits a row decoded in property
// order.
int PlyElement::property(const char* property_name) const {
    for (std::size_t i = 0; i < properties.size(); ++i) {
        if (properties[i].name == property_name) return static_cast<int>(i);
    }
    return -1;
}

// The pointer leads into the elements vector, so it does not survive another element being added.
const PlyElement* PlyHeader::element(const char* element_name) const {
    for (const auto& e : elements) {
        if (e.name == element_name) return &e;
    }
    return nullptr;
}

// The buffer must hold kMaxPlyLineBytes, as fgets is given that size and not the real one.
bool read_ply_line(std::FILE* file, char* buffer, bool* too_long) {
    *too_long = false;
    if (std::fgets(buffer, int(kMaxPlyLineBytes), file) == nullptr) return false;
    std::size_t n = std::strlen(buffer);
    // A line without a line feed is accepted only at the end of the file; otherwise the buffer
    // filled up first and the line is too long.
    if (n > 0 && buffer[n - 1] == '\n') {
        buffer[--n] = '\0';
    } else if (!std::feof(file)) {
        *too_long = true;
        return false;
    }
    // Removes the carriage return of files with CR LF line ends, which would otherwise stick to
    // the last word, as in "end_header\r".
    if (n > 0 && buffer[n - 1] == '\r') buffer[--n] = '\0';
    return true;
}

// Expects the stream at the start of the file, since the first line must be "ply" and the size is
// taken from the file position. *h should be freshly made: elements are added to what it holds.
bool read_ply_header(std::FILE* file, PlyHeaderUse use, PlyHeader* h, std::string* why) {
    char line[kMaxPlyLineBytes];
    bool too_long = false;
    if (!read_ply_line(file, line, &too_long) || std::strcmp(line, "ply") != 0) {
        *why = "is not a PLY file";
        return false;
    }
    h->bytes = 4;
    bool has_format = false;
    bool described = false;  // the property lines that follow belong to a described element
    while (true) {
        if (!read_ply_line(file, line, &too_long)) {
            *why = too_long ? "has a header line longer than 4096 bytes"
                            : "is truncated in its header";
            return false;
        }
        // Taken after each line, so that at end_header it also covers the line end and marks where
        // the rows begin.
        h->bytes = static_cast<std::size_t>(std::ftell(file));
        if (h->bytes > kMaxHeaderBytes) {
            *why = "has a header longer than 65536 bytes";
            return false;
        }
        const std::vector<std::string> w = words_of(line);
        if (w.empty() || w[0] == "comment") continue;
        if (w[0] == "end_header") break;
        if (w[0] == "format") {
            if (!parse_format(w, use, h, why)) return false;
            has_format = true;
        } else if (w[0] == "obj_info") {
            // Only width and height with a value are taken; other obj_info lines are passed over,
            // and a value that is not a plain count leaves the extent as it was.
            long long* target = w.size() >= 3 && w[1] == "width"    ? &h->width
                                : w.size() >= 3 && w[1] == "height" ? &h->height
                                                                    : nullptr;
            unsigned long long value = 0;
            if (target && parse_count(w[2], &value)) *target = static_cast<long long>(value);
        } else if (w[0] == "element") {
            if (!parse_element(w, use, h, &described, why)) return false;
        } else if (w[0] == "property") {
            // Property lines of a point map's later elements are skipped unread, so a list in a
            // face element does no harm.
            if (!described && use == PlyHeaderUse::PointMap) continue;  // of a later element
            if (!described) {
                *why = "has a property line before its first element line";
                return false;
            }
            // back() is the element these lines belong to: described is true only after
            // parse_element has just stored one.
            if (!parse_property(w, use, &h->elements.back(), why)) return false;
        } else {
            *why = "has an unknown header line '" + w[0] + "'";
            return false;
        }
    }
    // The format line may stand anywhere before end_header, but without one the default Ascii
    // would be taken for the file's own choice.
    if (!has_format) {
        *why = "has no format line";
        return false;
    }
    if (h->element("vertex") == nullptr) {
        *why = "has no vertex element";
        return false;
    }
    return true;
}

// Every type listed fits a double exactly, the widest integers having 32 bits against a double's
// 53. p must have as many readable bytes as the type is long.
double ply_decode(const unsigned char* p, PlyScalar type, bool big_endian) {
    unsigned char swapped[8];
    // Reversing turns big-endian bytes into little-endian ones for the plain loads below: an Int16
    // stored as 01 02 becomes 02 01 and reads as 258. Eight bytes hold the longest scalar.
    if (big_endian) {
        const std::size_t n = ply_scalar_bytes(type);
        std::reverse_copy(p, p + n, swapped);
        p = swapped;
    }
    switch (type) {
        case PlyScalar::Int8: return load_as<std::int8_t>(p);
        case PlyScalar::UInt8: return load_as<std::uint8_t>(p);
        case PlyScalar::Int16: return load_as<std::int16_t>(p);
        case PlyScalar::UInt16: return load_as<std::uint16_t>(p);
        case PlyScalar::Int32: return load_as<std::int32_t>(p);
        case PlyScalar::UInt32: return load_as<std::uint32_t>(p);
        case PlyScalar::Float32: return load_as<float>(p);
        case PlyScalar::Float64: return load_as<double>(p);
    }
    return 0.0;
}

}  // namespace qobemu
