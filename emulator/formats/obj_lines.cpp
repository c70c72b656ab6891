/*
 * Feeds an OBJ file to its reader through a streambuf, one getline buffer at a time, checking and
 * editing each line in place before it can be read. underflow fills the buffer and cuts it into
 * lines, take judges each one, and take_vertex parses the coordinates. A refusal looks to the
 * reader like an ordinary end of file, so the caller has to test refusal() before it relies on the
 * parse or on the two counts.
 */
#include "formats/obj_lines.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "formats/mesh_readers.h"
#include "formats/text_numbers.h"
#include "formats/text_words.h"

namespace qobemu {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The next word of [*p, end), separated by blanks as tinyobjloader separates them; empty at the
// end.
std::string_view next_word(const char** p, const char* end) {
    while (*p < end && is_blank(**p)) ++*p;
    const char* start = *p;
    while (*p < end && !is_blank(**p)) ++*p;
    return std::string_view(start, std::size_t(*p - start));
}

}  // namespace

ObjLines::~ObjLines() { std::free(line_); }

ObjLines::int_type ObjLines::underflow() {
    // A refusal is final: without this test another read would carry on with the lines after the
    // refused one.
    if (!refusal_.empty()) return traits_type::eof();
    const ssize_t n = ::getline(&line_, &capacity_, file_);
    if (n <= 0) return traits_type::eof();
    ++line_number_;
    char* const end = line_ + n;
    // tinyobjloader also ends a line at a carriage return alone.
    char* begin = line_;
    // A carriage return inside the buffer splits it, so "vn 0 0 1\rf 1 2 3" is judged as two lines
    // with one line number. p goes as far as end so that a last line without a line feed is
    // checked too; after a closing line feed that extra piece is empty and passes.
    for (char* p = line_; p <= end; ++p) {
        if (p == end || *p == '\n' || *p == '\r') {
            if (!take(begin, p)) return traits_type::eof();
            begin = p + 1;
        }
    }
    setg(line_, line_, end);
    return traits_type::to_int_type(*gptr());
}

bool ObjLines::refuse(const std::string& reason) {
    refusal_ = "line " + std::to_string(line_number_) + ": " + reason;
    return false;
}

bool ObjLines::take(char* begin, char* end) {
    if (std::memchr(begin, '\0', std::size_t(end - begin)) != nullptr) {
        return refuse("a NUL byte, which text does not hold");
    }
    while (begin < end && is_blank(*begin)) ++begin;
    if (begin == end || *begin == '#') return true;
    // A keyword here is one letter and a blank. "vn" and a lone "v" both fail this and become
    // comments by their first byte alone, which keeps the buffer's length.
    const bool keyword = end - begin >= 2 && is_blank(begin[1]);
    if (keyword && *begin == 'v') return take_vertex(begin + 2, end);
    if (!keyword || *begin != 'f') {
        *begin = '#';
        return true;
    }
    const char* p = begin + 2;
    std::size_t corners = 0;
    while (!next_word(&p, end).empty()) ++corners;
    if (corners < 3) return refuse("a face of " + std::to_string(corners) + " corners");
    // A triangle adds 1 and a quad 2; the test above keeps the unsigned subtraction from wrapping.
    triangles_ += corners - 2;
    return triangles_ <= kMaxMeshTriangles || refuse(too_many_triangles());
}

bool ObjLines::take_vertex(const char* p, const char* end) {
    std::size_t count = 0;
    for (std::string_view word = next_word(&p, end); !word.empty(); word = next_word(&p, end)) {
        double value = 0.0;
        float coordinate = 0.0f;
        if (!parse_real(word, &value)) return refuse(quoted_word(word) + " is not a number");
        // Words past the third need only parse as numbers.
        if (count < 3 && !to_finite_float(value, &coordinate)) {
            return refuse(quoted_word(word) + " is not finite in float");
        }
        ++count;
    }
    if (count < 3) return refuse("a vertex of " + std::to_string(count) + " coordinates");
    if (++vertices_ > kMaxMeshVertices) {
        return refuse("more than " + std::to_string(kMaxMeshVertices) + " vertices");
    }
    return true;
}

}  // namespace qobemu
