// The stress driver's shared pieces: the pools through which threads hand each other handles,
// one worker thread's state, and the table of random actions the workers draw from.
//
// The driver only calls the SDK and the emulator control API. It never reads or writes memory
// behind a data pointer the SDK hands out: any other thread may destroy that object, or reset the
// emulator, at any moment, so such an access would be the driver's own race, not the SDK's.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "QOB/QOB.h"

namespace stress {

using Clock = std::chrono::steady_clock;

// Handle values of one kind that any thread may use. Values that were destroyed (or lost to a
// reset) stay behind as stale ones, for calls that must fail cleanly.
class Pool {
public:
    explicit Pool(std::size_t limit) : limit_(limit) {}

    bool full() const;
    // Keeps a live value. A full pool makes room by forgetting another one (kept as stale):
    // a camera's results end with the camera anyway, and the actions that make caller-owned
    // objects check full() first, so what leaks that way (until the next reset) stays small.
    void put(const QOB::HandleValue& value);
    // A live value, left in the pool.
    bool peek(std::mt19937_64& rng, QOB::HandleValue* out) const;
    // A live value, taken out (its taker destroys it).
    bool take(std::mt19937_64& rng, QOB::HandleValue* out);
    // The value names no object any more (destroyed): out of the live ones, into the stale.
    void retire(const QOB::HandleValue& value);
    bool stale(std::mt19937_64& rng, QOB::HandleValue* out) const;
    // After a reset every value is stale (and may name a new object later).
    void forget_all();

private:
    static constexpr std::size_t kStaleLimit = 256;
    void remember_stale(const QOB::HandleValue& value);

    mutable std::mutex mutex_;
    const std::size_t limit_;
    std::vector<QOB::HandleValue> live_;
    std::deque<QOB::HandleValue> stale_;
};

template <class Handle>
QOB::HandleValue value_of(const Handle& handle) {
    static_assert(sizeof(Handle) == sizeof(QOB::HandleValue), "handles are two words");
    QOB::HandleValue value;
    std::memcpy(static_cast<void*>(&value), &handle, sizeof value);
    return value;
}

template <class Handle>
Handle as(const QOB::HandleValue& value) {
    Handle handle;
    std::memcpy(static_cast<void*>(&handle), &value, sizeof value);
    return handle;
}

// Where a thread is: watched by the watchdog.
struct Progress {
    std::atomic<std::uint64_t> actions{0};
    std::atomic<std::uint64_t> calls{0};
    std::atomic<const char*> doing{nullptr};  // the SDK call in flight, or null between calls
    std::atomic<std::int64_t> since_ms{0};    // when that call started
};

std::int64_t now_ms();

struct Shared {
    Pool devices{32};
    Pool x1{12};
    Pool x2{12};
    Pool images{64};
    Pool point_maps{64};
    Pool camera_images{32};  // owned by cameras: Destroy must refuse them
    Pool camera_point_maps{32};
    Pool depth_maps{16};
    Pool confidence_maps{16};
    Pool correspond_maps{16};
    std::string dir;  // files the threads write and read, some under shared names
    // Used by every thread at once for the whole run.
    QOB::Compensator_FixedMarkers compensators[2];

    void forget_all();
};

constexpr int kDevices = 10;  // the configurations name STRESS-0 .. STRESS-9
std::string serial(int device);
bool is_x2(int device);  // odd devices are two-camera ones

class Worker {
public:
    Worker(int index, std::uint64_t seed, Shared* shared, Progress* progress);

    const int index;
    Shared& shared;
    std::mt19937_64 rng;

    // Marks the SDK call about to be made (for the watchdog) and counts the one before.
    void doing(const char* operation) {
        progress_.since_ms.store(now_ms(), std::memory_order_relaxed);
        progress_.doing.store(operation, std::memory_order_relaxed);
        progress_.calls.fetch_add(1, std::memory_order_relaxed);
    }
    void idle() { progress_.doing.store(nullptr, std::memory_order_relaxed); }
    void count_action() { progress_.actions.fetch_add(1, std::memory_order_relaxed); }
    // Counts a call that did its work, so the summary shows that the run reached the real paths
    // (captures, clones, loads), not only the refusals.
    void succeeded(bool ok, const char* what) {
        if (ok) ++successes[std::string(what)];
    }
    std::map<std::string, std::uint64_t> successes;

    bool chance(int percent) { return uniform(0, 99) < percent; }
    bool one_in(int n) { return uniform(1, n) == 1; }
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
    double real(double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(rng);
    }
    template <class T, std::size_t N>
    const T& one_of(const T (&items)[N]) {
        return items[uniform(0, static_cast<int>(N) - 1)];
    }

    // A handle to use: mostly a live one from the pool, else a stale, forged or all-zero one.
    template <class Handle>
    Handle pick(Pool& pool) {
        return as<Handle>(pick_value(pool));
    }
    QOB::HandleValue pick_value(Pool& pool);
    QOB::HandleValue forged();

    // This thread's own camera (on device STRESS-<index>): the all-zero value when it has none.
    QOB::HandleValue own_camera;
    int own_device() const { return index % kDevices; }

    // Caller memory lent to images and point maps made over it. Never freed during the run:
    // an object made over it may outlive its handle inside a call that another thread is making.
    unsigned char* borrow(std::size_t bytes);

    // Room for what the SDK writes without being given a capacity.
    std::vector<QOB::CodedCircleMarker> markers;
    std::string file(const char* extension);  // a file name, sometimes shared with other threads

private:
    Progress& progress_;
    std::vector<std::unique_ptr<unsigned char[]>> arena_;
    std::size_t arena_used_ = 0;
};

struct Action {
    const char* name;
    int weight;
    void (*run)(Worker&);
};

void add_system_actions(std::vector<Action>* actions);
void add_control_actions(std::vector<Action>* actions);
void add_data_actions(std::vector<Action>* actions);
void add_x1_actions(std::vector<Action>* actions);
void add_x2_actions(std::vector<Action>* actions);
void add_tool_actions(std::vector<Action>* actions);

// The device configurations (JSON) the control actions switch between; every one small and
// without simulated device time. The first is the one SystemInit reads after a reset.
const std::vector<std::string>& configurations();
// Configurations the emulator must refuse, changing nothing.
const std::vector<std::string>& bad_configurations();
// Like the configurations, their scenes' objects with random materials of every type; refused:
// with one material the emulator must refuse (out of range, unknown, on the marker board).
std::string configuration_with_materials(std::mt19937_64& rng, bool refused);

}  // namespace stress
