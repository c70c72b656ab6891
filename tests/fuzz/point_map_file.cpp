// Organised PLY files as PointMap::CreateFromFile reads them. The caller names the grid; the
// target takes it from the file's own header (obj_info width and height, else one row of all
// vertices), so a valid file loads and every mutation of the header is met by the checks.
#include <cstdint>
#include <string>

#include "formats/ply.h"
#include "fuzz_support.h"
#include "ply_size.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* operation = "PointMap::CreateFromFile";
    const std::string text(reinterpret_cast<const char*>(data), size);
    const QOB::Size grid = fuzz::grid_of_ply(text);
    // The unit only scales; one bit of the input picks it so both paths run.
    const auto unit = size % 2 ? QOB::PointMapUnit::Meter : QOB::PointMapUnit::Millimeter;
    const char* name = fuzz::input_file().hold(data, size);
    const auto map = qobemu::load_ply(operation, name, grid, unit);
    if (!map) {
        fuzz::require_refusal(operation);
        return 0;
    }
    fuzz::require(map->size.width == grid.width && map->size.height == grid.height,
                  "a point map of another size than asked for");
    fuzz::require(map->points != nullptr && map->capacity == map->pixels(),
                  "a point map whose storage does not match its size");
    double sum = 0.0;
    for (std::size_t i = 0; i < 3 * map->pixels(); ++i) sum += map->points[i];
    if (map->normals) {
        for (std::size_t i = 0; i < 3 * map->pixels(); ++i) sum += map->normals[i];
    }
    fuzz::keep(sum);
    return 0;
}
