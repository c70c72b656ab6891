/*
 * Hands out the ray directions of a camera from a small cache shared by all threads. A hit moves
 * its entry to the back of the list; a miss computes the rays without holding the lock, then looks
 * again before adding them. The mutex guards only the list: a finished set is const and shared, so
 * a capture can go on using one that has since been evicted.
 */
#include "render/pixel_rays.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "render/parallel.h"

namespace qobemu {
namespace camera {
namespace {

constexpr std::size_t kKept = 3;

struct Entry {
    Pinhole camera;
    std::shared_ptr<const PixelRays> rays;
};

std::mutex cache_mutex;
std::vector<Entry> cache;  // most recently used last

std::shared_ptr<const PixelRays> compute(const Pinhole& camera) {
    auto rays = std::make_shared<PixelRays>();
    rays->width = camera.width;
    rays->height = camera.height;
    rays->directions.resize(std::size_t(3) * camera.width * camera.height);
    for_rows(camera.height, [&](int first, int end) {
        for (int v = first; v < end; ++v) {
            for (int u = 0; u < camera.width; ++u) {
                const Eigen::Vector3d d = camera.ray(u, v);
                double* out = &rays->directions[3 * (std::size_t(v) * camera.width + u)];
                out[0] = d.x(), out[1] = d.y(), out[2] = d.z();
            }
        }
    });
    return rays;
}

}  // namespace

std::shared_ptr<const PixelRays> pixel_rays(const Pinhole& camera) {
    {
        std::lock_guard<std::mutex> lock(cache_mutex);
        for (std::size_t i = 0; i < cache.size(); ++i) {
            if (cache[i].camera == camera) {
                // Moves the hit to the back and keeps the order of the others: A B C becomes B C A
                // after a hit on A.
                std::rotate(cache.begin() + i, cache.begin() + i + 1, cache.end());
                return cache.back().rays;
            }
        }
    }
    // Computed without the lock: another camera's capture need not wait for this one.
    std::shared_ptr<const PixelRays> rays = compute(camera);
    std::lock_guard<std::mutex> lock(cache_mutex);
    for (const Entry& entry : cache) {
        // Returning the entry already there avoids a duplicate that would push out another camera;
        // the set computed here is discarded.
        if (entry.camera == camera) return entry.rays;  // another capture was quicker
    }
    cache.push_back(Entry{camera, rays});
    // The front entry is the one unused for longest.
    if (cache.size() > kKept) cache.erase(cache.begin());
    return rays;
}

}  // namespace camera
}  // namespace qobemu
