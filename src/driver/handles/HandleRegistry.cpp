#include "driver/handles/HandleRegistry.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace quintrel {
namespace {

// Shards by address keep threads that work on different handles off each other's lock.
constexpr size_t kShardCount = 64;

struct Shard {
    std::mutex mutex;
    std::unordered_map<const void*, HandleKind> handles;
};

Shard& shardOf(const void* handle) {
    // Never destroyed: handles may outlive static destruction (an application that exits without freeing).
    static Shard* shards = new Shard[kShardCount];
    // Heap blocks are 16-byte aligned: the low bits carry nothing.
    const auto address = reinterpret_cast<uintptr_t>(handle) >> 4;
    return shards[(address * 0x9E3779B97F4A7C15ull) >> 58];
}
static_assert(kShardCount == 64, "the shard index takes the top 6 bits of the hash");

}  // namespace

bool isLiveHandle(const void* handle, HandleKind kind) noexcept {
    if (!handle) return false;
    Shard& shard = shardOf(handle);
    std::lock_guard<std::mutex> guard(shard.mutex);
    const auto found = shard.handles.find(handle);
    return found != shard.handles.end() && found->second == kind;
}

HandleRegistration::HandleRegistration(const void* handle, HandleKind kind) : handle_(handle) {
    Shard& shard = shardOf(handle);
    std::lock_guard<std::mutex> guard(shard.mutex);
    shard.handles[handle] = kind;
}

HandleRegistration::~HandleRegistration() {
    Shard& shard = shardOf(handle_);
    std::lock_guard<std::mutex> guard(shard.mutex);
    shard.handles.erase(handle_);
}

}  // namespace quintrel
