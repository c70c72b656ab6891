// STL, binary and ASCII, written here by hand: no maintained library is a plain reader that can be
// fuzzed on its own (Debian offers STL only inside large libraries such as assimp, which the
// wheel would have to carry), and the format is small.
//
// Binary: an 80-byte header, a little-endian triangle count, then 50 bytes per triangle (normal,
// three corners, two attribute bytes). ASCII: "solid name", facets of "facet normal nx ny nz",
// "outer loop", three "vertex x y z", "endloop", "endfacet", and "endsolid name"; keywords in any
// case, any white space between words. A file is binary when its size is exactly what its count
// says, whatever its header starts with (some binary exporters begin the header with "solid");
// otherwise ASCII when it starts with "solid". Normals are ignored: the scene computes its own.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "formats/mesh_readers.h"
#include "formats/text_numbers.h"
#include "formats/text_words.h"
#include "formats/vertex_welding.h"

namespace qobemu {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "binary STL is little-endian");

constexpr std::size_t kStlHeaderBytes = 84;
constexpr std::size_t kStlRecordBytes = 50;
constexpr std::size_t kChunkFacets = 4096;

std::string facet_text(std::size_t facet) { return "facet " + std::to_string(facet); }

// Adds a facet's three corners (nine floats) as a triangle of welded vertices.
bool add_facet(const float* corners, std::size_t facet, VertexWelder& welder, TriangleMesh* mesh,
               std::string* why) {
    for (int k = 0; k < 9; ++k) {
        if (!std::isfinite(corners[k])) {
            *why = facet_text(facet) + ": a coordinate is not finite";
            return false;
        }
    }
    for (int k = 0; k < 3; ++k) mesh->triangles.push_back(welder.index_of(corners + 3 * k));
    return true;
}

// ---- binary ----

std::uint32_t binary_count(const unsigned char* head) {
    std::uint32_t count;
    std::memcpy(&count, head + 80, 4);
    return count;
}

std::string binary_refusal(std::size_t size, std::uint32_t count) {
    if (size < kStlHeaderBytes) {
        return "truncated: " + std::to_string(size) + " of the 84 bytes of a binary STL header";
    }
    if (count > kMaxMeshTriangles) return too_many_triangles() + " (" + std::to_string(count) + ")";
    const unsigned long long expected = kStlHeaderBytes + kStlRecordBytes * 1ull * count;
    if (size < expected) {
        return "truncated: " + std::to_string(size) + " of " + std::to_string(expected) + " bytes";
    }
    return "longer than its " + std::to_string(count) + " triangles: " + std::to_string(size) +
           " bytes, not " + std::to_string(expected);
}

bool read_binary_stl(InputFile& file, std::uint32_t count, TriangleMesh* mesh, std::string* why) {
    mesh->triangles.reserve(3ull * count);
    VertexWelder welder(&mesh->vertices, count / 2 + 2);
    std::vector<unsigned char> chunk(kStlRecordBytes * std::min<std::size_t>(count, kChunkFacets));
    for (std::size_t first = 0; first < count; first += kChunkFacets) {
        const std::size_t n = std::min<std::size_t>(kChunkFacets, count - first);
        if (!file.read(chunk.data(), n * kStlRecordBytes)) {
            *why = "cannot be read to its end";
            return false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            float corners[9];
            std::memcpy(corners, &chunk[i * kStlRecordBytes + 12], sizeof corners);
            if (!add_facet(corners, first + i, welder, mesh, why)) return false;
        }
    }
    return true;
}

// ---- ASCII ----

bool is_keyword(std::string_view word, const char* keyword) {
    const std::size_t n = std::strlen(keyword);
    if (word.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(word[i])) != keyword[i]) return false;
    }
    return true;
}

bool starts_with_solid(const unsigned char* head, std::size_t n) {
    std::size_t i = 0;
    while (i < n && std::isspace(head[i])) ++i;
    return n - i >= 5 && is_keyword({reinterpret_cast<const char*>(head + i), 5}, "solid");
}

// The words of one ASCII STL, with the facet they belong to for messages. A step that returns
// false has refused the file, or met its end (read() then tells which).
class AsciiStl {
public:
    AsciiStl(InputFile& file, TriangleMesh* mesh, std::string* why)
        : words_(file.stream(), file.size()),
          welder_(&mesh->vertices, 1024),
          mesh_(mesh),
          why_(why) {}

    bool read();
    bool binary() const { return words_.binary(); }

private:
    bool facet();
    bool expect(const char* keyword);
    bool numbers(float* values, bool finite);
    bool refuse(const std::string& reason);
    bool refuse_word(const char* expected);

    TextWords words_;
    VertexWelder welder_;
    TriangleMesh* mesh_;
    std::string* why_;
    std::string_view word_;
    std::size_t facets_ = 0;
    bool in_facet_ = false;
    bool refused_ = false;
};

bool AsciiStl::refuse(const std::string& reason) {
    const std::string where = in_facet_ ? facet_text(facets_) + " (line " : "line ";
    *why_ = where + std::to_string(words_.line()) + (in_facet_ ? ")" : "") + ": " + reason;
    refused_ = true;
    return false;
}

bool AsciiStl::refuse_word(const char* expected) {
    return refuse(std::string("expected ") + expected + ", found " + quoted_word(word_));
}

bool AsciiStl::expect(const char* keyword) {
    if (!words_.next(&word_)) return false;
    return is_keyword(word_, keyword) || refuse_word(("'" + std::string(keyword) + "'").c_str());
}

bool AsciiStl::numbers(float* values, bool finite) {
    for (int k = 0; k < 3; ++k) {
        double value = 0.0;
        if (!words_.next(&word_)) return false;
        if (!parse_real(word_, &value)) return refuse(quoted_word(word_) + " is not a number");
        if (finite && !to_finite_float(value, &values[k])) {
            return refuse(quoted_word(word_) + " is not a finite float");
        }
    }
    return true;
}

bool AsciiStl::facet() {
    in_facet_ = true;
    float normal[3];
    if (!expect("normal") || !numbers(normal, false) || !expect("outer") || !expect("loop")) {
        return false;
    }
    float corners[9];
    int count = 0;
    while (true) {
        if (!words_.next(&word_)) return false;
        if (!is_keyword(word_, "vertex")) break;
        if (count == 3) return refuse("more than 3 vertices");
        if (!numbers(corners + 3 * count, true)) return false;
        ++count;
    }
    if (!is_keyword(word_, "endloop")) return refuse_word("'vertex' or 'endloop'");
    if (count != 3) return refuse(std::to_string(count) + " vertices, not 3");
    if (!expect("endfacet")) return false;
    if (facets_ == kMaxMeshTriangles) return refuse(too_many_triangles());
    refused_ = !add_facet(corners, facets_, welder_, mesh_, why_);
    in_facet_ = false;
    ++facets_;
    return !refused_;
}

bool AsciiStl::read() {
    if (!words_.next(&word_) || !is_keyword(word_, "solid")) return refuse_word("'solid'");
    words_.skip_line();
    bool in_solid = true;
    while (words_.next(&word_)) {
        if (in_solid && is_keyword(word_, "facet")) {
            if (!facet()) break;
        } else if (in_solid && is_keyword(word_, "endsolid")) {
            words_.skip_line();
            in_solid = false;
        } else if (!in_solid && is_keyword(word_, "solid")) {
            words_.skip_line();  // files of several solids, as some exporters write one per body
            in_solid = true;
        } else {
            return refuse_word(in_solid ? "'facet' or 'endsolid'" : "'solid' or the end");
        }
    }
    if (refused_) return false;
    if (words_.binary()) return refuse("a NUL byte, which text does not hold");
    if (in_facet_) {
        *why_ = "truncated: the file ends inside " + facet_text(facets_);
        return false;
    }
    if (in_solid) {
        *why_ = "truncated: the file ends before 'endsolid'";
        return false;
    }
    return true;
}

}  // namespace

bool read_stl(InputFile& file, TriangleMesh* mesh, std::string* why) {
    unsigned char head[kStlHeaderBytes] = {};
    const std::size_t size = file.size();
    const std::size_t n = std::min(size, kStlHeaderBytes);
    if (!file.read(head, n)) {
        *why = "cannot be read";
        return false;
    }
    const std::uint32_t count = binary_count(head);
    if (size >= kStlHeaderBytes && size == kStlHeaderBytes + kStlRecordBytes * 1ull * count) {
        if (count > kMaxMeshTriangles) {
            *why = binary_refusal(size, count);
            return false;
        }
        return read_binary_stl(file, count, mesh, why);
    }
    if (starts_with_solid(head, n) && std::fseek(file.stream(), 0, SEEK_SET) == 0) {
        AsciiStl ascii(file, mesh, why);
        if (ascii.read()) return true;
        // A binary file whose header starts with "solid" but whose size is wrong: its size is
        // what is wrong with it, not its text.
        if (!ascii.binary()) return false;
    }
    *why = binary_refusal(size, count);
    return false;
}

}  // namespace qobemu
