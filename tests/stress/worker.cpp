/*
 * Keeps handle values that stress workers pass around, and makes the random inputs those workers
 * use. A pool holds live handles and a bounded history of stale ones, both behind one mutex, so
 * threads can share it. Values leave the live list by eviction, taking, retiring or a full reset.
 * When a worker needs a handle it draws from the pool first, then falls back to stale or forged
 * values, so valid and invalid handles get mixed.
 */
#include <algorithm>

#include "driver.h"

namespace stress {

// --- Pool -------------------------------------------------------------------------------------

bool Pool::full() const {
    // The answer can be outdated once the lock is released; put() checks the limit again itself.
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.size() >= limit_;
}

void Pool::put(const QOB::HandleValue& value) {
    if (value.word[0] == 0 && value.word[1] == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (live_.size() >= limit_) {
        // The incoming words choose the victim, so no generator is needed: with 4 live entries,
        // words 7 and 2 give 9 % 4 = 1, and entry 1 becomes stale.
        const std::size_t i =
            static_cast<std::size_t>(value.word[1] + value.word[0]) % live_.size();
        remember_stale(live_[i]);
        live_[i] = live_.back();
        live_.pop_back();
    }
    live_.push_back(value);
}

// The value stays live, so another thread may take or retire it before the caller uses its copy.
bool Pool::peek(std::mt19937_64& rng, QOB::HandleValue* out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (live_.empty()) return false;
    *out = live_[std::uniform_int_distribution<std::size_t>(0, live_.size() - 1)(rng)];
    return true;
}

// Removes the value without recording it as stale; that happens only if it is passed to retire().
bool Pool::take(std::mt19937_64& rng, QOB::HandleValue* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (live_.empty()) return false;
    const std::size_t i = std::uniform_int_distribution<std::size_t>(0, live_.size() - 1)(rng);
    *out = live_[i];
    live_[i] = live_.back();
    live_.pop_back();
    return true;
}

void Pool::retire(const QOB::HandleValue& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < live_.size(); ++i) {
        if (live_[i].word[0] == value.word[0] && live_[i].word[1] == value.word[1]) {
            live_[i] = live_.back();
            live_.pop_back();
            break;
        }
    }
    // Runs even when no live entry matched, which covers values already removed by take().
    remember_stale(value);
}

bool Pool::stale(std::mt19937_64& rng, QOB::HandleValue* out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stale_.empty()) return false;
    *out = stale_[std::uniform_int_distribution<std::size_t>(0, stale_.size() - 1)(rng)];
    return true;
}

void Pool::forget_all() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const QOB::HandleValue& value : live_) remember_stale(value);
    live_.clear();
}

// Callers must already hold mutex_, since locking it again here would deadlock. The oldest entry
// drops out past the limit.
void Pool::remember_stale(const QOB::HandleValue& value) {
    stale_.push_back(value);
    if (stale_.size() > kStaleLimit) stale_.pop_front();
}

// Pools are locked one at a time, so other threads may refill one already emptied.
void Shared::forget_all() {
    for (Pool* pool : {&devices, &x1, &x2, &images, &point_maps, &camera_images, &camera_point_maps,
                       &depth_maps, &confidence_maps, &correspond_maps}) {
        pool->forget_all();
    }
}

// --- Worker -----------------------------------------------------------------------------------

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

std::string serial(int device) { return "STRESS-" + std::to_string(device); }

bool is_x2(int device) { return device % 2 == 1; }

// Mixing in the index gives workers with one seed different sequences: seed 0 with index 2 starts
// from 3.
Worker::Worker(int index_, std::uint64_t seed, Shared* shared_, Progress* progress)
    : index(index_),
      shared(*shared_),
      rng(seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(index_) + 1),
      markers(1000),
      progress_(*progress) {}

QOB::HandleValue Worker::forged() {
    QOB::HandleValue value;
    if (chance(50)) {
        // Near real values: small slot numbers and generations, so some name live objects.
        value.word[0] = static_cast<std::uint32_t>(uniform(0, 80));
        value.word[1] = static_cast<std::uint32_t>(uniform(0, 6));
    } else {
        value.word[0] = static_cast<std::uint32_t>(rng());
        value.word[1] = static_cast<std::uint32_t>(rng());
    }
    return value;
}

QOB::HandleValue Worker::pick_value(Pool& pool) {
    QOB::HandleValue value;
    const int roll = uniform(0, 99);
    // A failed draw falls through: with an empty pool, roll 50 tries stale values, then forges
    // one.
    if (roll < 80 && pool.peek(rng, &value)) return value;
    if (roll < 92 && pool.stale(rng, &value)) return value;
    if (roll < 98) return forged();
    return QOB::HandleValue();
}

unsigned char* Worker::borrow(std::size_t bytes) {
    constexpr std::size_t kChunk = std::size_t(1) << 20;
    constexpr std::size_t kChunks = 8;
    // Rounds up to a multiple of 16, so 17 becomes 32 and later blocks keep their alignment.
    bytes = (bytes + 15) / 16 * 16;
    if (bytes > kChunk) return nullptr;
    // A request that doesn't fit abandons the chunk's tail. Earlier pointers stay valid because
    // chunks never move.
    if (arena_.empty() || arena_used_ + bytes > kChunk) {
        if (arena_.size() >= kChunks) return nullptr;
        arena_.emplace_back(new unsigned char[kChunk]());
        arena_used_ = 0;
    }
    unsigned char* p = arena_.back().get() + arena_used_;
    arena_used_ += bytes;
    return p;
}

std::string Worker::file(const char* extension) {
    // Shared names make threads write and read the same files at once: a reader may meet a
    // half-written file, which the SDK must refuse without harm.
    const std::string owner = chance(30) ? "shared" : "t" + std::to_string(index);
    return shared.dir + "/" + owner + "_" + std::to_string(uniform(0, 2)) + extension;
}

}  // namespace stress
