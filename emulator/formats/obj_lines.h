// The lines of an OBJ file as tinyobjloader gets them: only vertices ("v") and faces ("f"), each
// checked first; every other line (normals, texture coordinates, groups, materials, and the
// library's own extensions, whose tags allocate thousands of values from a line of a few bytes)
// is turned into a comment, so the library never sees it and never opens a material file.
//
// tinyobjloader reads a malformed number as 0 and skips faces of fewer than 3 corners; here a
// vertex must be three or more numbers, the first three finite in float, and a face must have at
// least 3 corners. The triangles the faces make are counted as they pass, so that a file of more
// than kMaxMeshTriangles stops before the library holds it all.
#pragma once

#include <cstddef>
#include <cstdio>
#include <streambuf>
#include <string>

namespace qobemu {

class ObjLines : public std::streambuf {
public:
    explicit ObjLines(std::FILE* file) : file_(file) {}
    ~ObjLines() override;
    ObjLines(const ObjLines&) = delete;
    ObjLines& operator=(const ObjLines&) = delete;

    // Why the lines stopped early, or empty when the file was read to its end.
    const std::string& refusal() const { return refusal_; }
    std::size_t vertices() const { return vertices_; }
    // The triangles the faces make when each face of n corners becomes n - 2 of them.
    std::size_t triangles() const { return triangles_; }

private:
    int_type underflow() override;
    // Checks one line (ending at a line feed or carriage return) and blanks it when it is not
    // a vertex or a face; false with refusal_ set.
    bool take(char* begin, char* end);
    bool take_vertex(const char* begin, const char* end);
    bool refuse(const std::string& reason);

    std::FILE* file_;
    char* line_ = nullptr;  // getline's buffer
    std::size_t capacity_ = 0;
    std::size_t line_number_ = 0;
    std::size_t vertices_ = 0;
    std::size_t triangles_ = 0;
    std::string refusal_;
};

}  // namespace qobemu
