#include "record_arena.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace cartwell {

namespace {

// Each record is preceded by one word: the block it lives in, or null on the heap.
constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kAlign = 8;

std::size_t alignedUp(std::size_t value) {
    return (value + kAlign - 1) & ~(kAlign - 1);
}

} // namespace

// The records placed in it and the builder (while it is the current block) each hold it.
struct RecordArena::Block {
    std::atomic<std::size_t> holders{1};
    char* next = nullptr;
    char* end = nullptr;
};

RecordArena::RecordArena(std::size_t firstBlockBytes)
    : blockBytes_(std::clamp(firstBlockBytes, kMinBlockBytes, kMaxBlockBytes)) {}

RecordArena::~RecordArena() {
    if (block_ != nullptr) {
        leave(block_);
    }
}

void RecordArena::startBlock(std::size_t atLeastBytes) {
    const std::size_t bytes = std::max(blockBytes_, alignedUp(sizeof(Block)) + atLeastBytes);
    void* memory = std::malloc(bytes);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    auto* block = new (memory) Block;
    block->next = static_cast<char*>(memory) + alignedUp(sizeof(Block));
    block->end = static_cast<char*>(memory) + bytes;
    if (block_ != nullptr) {
        leave(block_);
        blockBytes_ = std::min(2 * blockBytes_, kMaxBlockBytes);
    }
    block_ = block;
}

void* RecordArena::allocateRecord(std::size_t size) {
    const std::size_t needed = kHeaderBytes + alignedUp(size);
    if (block_ != nullptr) {
        const auto at = reinterpret_cast<std::uintptr_t>(block_->next);
        block_->next = reinterpret_cast<char*>(alignedUp(at));
    }
    if (block_ == nullptr || static_cast<std::size_t>(block_->end - block_->next) < needed) {
        startBlock(needed);
    }
    char* room = block_->next;
    block_->next += needed;
    *reinterpret_cast<Block**>(room) = block_;
    block_->holders.fetch_add(1, std::memory_order_relaxed);
    return room + kHeaderBytes;
}

char* RecordArena::allocateText(std::size_t size) noexcept {
    if (block_ == nullptr || static_cast<std::size_t>(block_->end - block_->next) < size) {
        return nullptr;
    }
    char* room = block_->next;
    block_->next += size;
    return room;
}

void* RecordArena::allocateAlone(std::size_t size) {
    void* memory = std::malloc(kHeaderBytes + size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    *static_cast<Block**>(memory) = nullptr;
    return static_cast<char*>(memory) + kHeaderBytes;
}

void RecordArena::release(void* record) noexcept {
    if (record == nullptr) {
        return;
    }
    char* room = static_cast<char*>(record) - kHeaderBytes;
    Block* block = *reinterpret_cast<Block**>(room);
    if (block == nullptr) {
        std::free(room);
        return;
    }
    leave(block);
}

void RecordArena::leave(Block* block) noexcept {
    if (block->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~Block();
        std::free(block);
    }
}

} // namespace cartwell
