#include "record_arena.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace cartwell {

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
