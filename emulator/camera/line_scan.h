// The X2's fixed line scan: the camera-owned line-scan point map and the worker thread that fills
// it row by row while a scan runs, as the laser line passes.
//
// Locks: mutex_ guards the scan's state and is never held while the worker is joined; the worker
// writes rows into the map under the map's own mutex. stop() joins the worker, and the owner stops
// the scan before it ends, so no scan outlives its camera.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

#include "QOB/QOB.h"
#include "render/pipeline.h"
#include "store/store.h"

namespace qobemu {
namespace camera {

class LineScan {
public:
    LineScan() = default;
    LineScan(const LineScan&) = delete;
    LineScan& operator=(const LineScan&) = delete;
    ~LineScan() { stop(); }

    // The map at the sensor's full size, every point and normal NaN; false with the last error set
    // when it cannot be allocated.
    bool allocate(const QOB::Size& full_size);
    // Ends the map (its handle becomes invalid); the scan must be stopped first.
    void end() { end_camera_object(map_); }
    QOB::PointMap map() const { return map_; }

    bool running();
    // Clears the map to the frame's size and starts revealing the frame's points and normals row
    // by row, from first_row on, wrapping round, over seconds. False when a scan is running.
    bool start(std::shared_ptr<const Frame> frame, std::size_t first_row, double seconds);
    // Stops the scan and joins its worker; false when none was running.
    bool stop();

private:
    void clear(const QOB::Size& size);
    void scan_rows(std::shared_ptr<const Frame> frame, std::size_t first_row, double seconds);

    QOB::PointMap map_;
    std::shared_ptr<PointMapObject> points_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace camera
}  // namespace qobemu
