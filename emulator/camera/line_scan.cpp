/*
 * Copies a finished frame into a point map row by row, so a reader sees it fill up over time.
 * allocate must succeed before start, which blanks the map and launches scan_rows on a worker
 * thread; stop ends and joins that thread. mutex_ guards the run flags and the thread object,
 * while the map's own mutex guards its rows.
 */
#include "camera/line_scan.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

namespace qobemu {
namespace camera {

bool LineScan::allocate(const QOB::Size& full_size) {
    map_ = make_camera_point_map(QOB::PointMapType::PointsNormals, full_size);
    points_ = find_point_map(map_);
    if (!points_) return false;
    clear(full_size);
    return true;
}

void LineScan::clear(const QOB::Size& size) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const std::size_t n = std::size_t(size.width) * size.height;
    // Already in its table: a handle naming it (a forged one too) may reach it meanwhile.
    std::lock_guard<std::mutex> lock(points_->mutex);
    set_current_size(*points_, size);
    // NaN marks the pixels that no row has reached yet.
    std::fill(points_->points, points_->points + 3 * n, kNaN);
    std::fill(points_->normals, points_->normals + 3 * n, kNaN);
}

bool LineScan::running() {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

bool LineScan::start(std::shared_ptr<const Frame> frame, std::size_t first_row, double seconds) {
    if (running()) return false;
    clear(QOB::Size(frame->width, frame->height));
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = true;
    stopping_ = false;
    // worker_ holds no thread here: running_ stays true even after the last row, until stop moves
    // the thread out.
    worker_ = std::thread(&LineScan::scan_rows, this, std::move(frame), first_row, seconds);
    return true;
}

void LineScan::scan_rows(std::shared_ptr<const Frame> frame, std::size_t first_row,
                         double seconds) {
    using Clock = std::chrono::steady_clock;
    const std::size_t h = frame->height, w = frame->width;
    const Clock::time_point started = Clock::now();
    for (std::size_t done = 0; done < h; ++done) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Due times count from the start, so copying delays do not add up. With h = 4, seconds
            // = 2 and first_row = 3, rows 3, 0, 1, 2 are due at 0, 0.5, 1 and 1.5 s.
            const auto due = started + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(seconds * done / h));
            if (stop_.wait_until(lock, due, [this] { return stopping_; })) return;
        }
        const std::size_t row = (first_row + done) % h;
        std::lock_guard<std::mutex> lock(points_->mutex);
        std::memcpy(points_->points + 3 * row * w, frame->points.data() + 3 * row * w,
                    3 * w * sizeof(double));
        // For a frame without matching normals, the map's normals stay NaN.
        if (frame->normals.size() == frame->points.size()) {
            std::memcpy(points_->normals + 3 * row * w, frame->normals.data() + 3 * row * w,
                        3 * w * sizeof(double));
        }
    }
}

bool LineScan::stop() {
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) return false;
        running_ = false;
        stopping_ = true;
        worker = std::move(worker_);
    }
    stop_.notify_all();
    // Joined without holding mutex_, which the worker must take again to leave its wait; holding
    // it here would deadlock.
    if (worker.joinable()) worker.join();
    return true;
}

}  // namespace camera
}  // namespace qobemu
