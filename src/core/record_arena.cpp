/*
 * Hands out memory for records and their texts from large blocks that count their holders. An
 * arena moves a pointer through its current block, each record adds a hold, and the block is freed
 * once the arena and its last record have let go, so records may outlive the arena. A RecordRoom
 * makes blocks ahead of time; while a RecordRoom::Use lives, startBlock on that thread asks its
 * room before malloc.
 */
#include "record_arena.h"

#include "page_prefault.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace cartwell {

namespace {

thread_local RecordRoom* roomInUse = nullptr;

} // namespace

RecordArena::RecordArena(std::size_t firstBlockBytes)
    : blockBytes_(std::clamp(firstBlockBytes, kMinBlockBytes, kMaxBlockBytes)) {}

RecordArena::~RecordArena() {
    if (block_ != nullptr) {
        leave(block_);
    }
}

// Everything that can fail comes before the old block is left, so a bad_alloc leaves the arena as
// it was.
void RecordArena::startBlock(std::size_t atLeastBytes) {
    const std::size_t least = alignedUp(sizeof(Block)) + atLeastBytes;
    RecordRoom::Spare spare{nullptr, 0};
    if (roomInUse != nullptr) {
        // Room blocks come from malloc too, so leave can free either kind the same way.
        spare = roomInUse->take(least);
    }
    void* memory = spare.memory;
    std::size_t bytes = spare.bytes;
    if (memory == nullptr) {
        bytes = std::max(blockBytes_, least);
        memory = std::malloc(bytes);
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
    }
    auto* block = new (memory) Block;
    block->next = static_cast<char*>(memory) + alignedUp(sizeof(Block));
    block->end = static_cast<char*>(memory) + bytes;
    if (block_ != nullptr) {
        // Drops only the arena's hold; records still in the old block keep it alive.
        leave(block_);
        blockBytes_ = std::min(2 * blockBytes_, kMaxBlockBytes);
    }
    block_ = block;
}

// Takes no hold of its own: the text relies on the hold of the record placed before it. The size
// is not rounded up, so placeRecord aligns again.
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

// The word before the record tells the two forms apart. For a block record only the hold is
// returned; its bytes are not reused.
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
    // Acquire-release makes the writes of other threads that let go visible to the one that frees.
    if (block->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~Block();
        std::free(block);
    }
}

RecordRoom::~RecordRoom() {
    freeAll();
}

RecordRoom::RecordRoom(RecordRoom&& other) noexcept
    : blocks_(std::move(other.blocks_)), next_(other.next_), bytes_(other.bytes_) {
    // The source is emptied so that its destructor frees nothing; next_ moves along because blocks
    // before it already belong to arenas.
    other.blocks_.clear();
    other.next_ = 0;
    other.bytes_ = 0;
}

RecordRoom& RecordRoom::operator=(RecordRoom&& other) noexcept {
    if (this != &other) {
        freeAll();
        blocks_ = std::move(other.blocks_);
        next_ = other.next_;
        bytes_ = other.bytes_;
        other.blocks_.clear();
        other.next_ = 0;
        other.bytes_ = 0;
    }
    return *this;
}

void RecordRoom::growFor(std::size_t replyBytes) noexcept {
    // For a reply of 10,000,000 bytes this is 7,500,000, met by two blocks. bytes_ counts only
    // blocks not yet taken.
    const std::size_t wanted = replyBytes / 100 * kPercentOfReply;
    while (bytes_ < wanted) {
        void* memory = std::malloc(kBlockBytes);
        if (memory == nullptr) {
            return;
        }
        try {
            blocks_.push_back({memory, kBlockBytes});
        } catch (const std::bad_alloc&) {
            std::free(memory);
            return;
        }
        bytes_ += kBlockBytes;
        prefault::add(memory, memory, kBlockBytes);
    }
}

RecordRoom::Spare RecordRoom::take(std::size_t bytes) noexcept {
    // Only the next block is looked at; one too small stays for a later request.
    if (next_ == blocks_.size() || blocks_[next_].bytes < bytes) {
        return {nullptr, 0};
    }
    const Spare spare = blocks_[next_++];
    bytes_ -= spare.bytes;
    prefault::claim(spare.memory);
    return spare;
}

void RecordRoom::freeAll() noexcept {
    for (; next_ < blocks_.size(); ++next_) {
        // Claimed before the free, so the prefaulting no longer works on memory that is going
        // away.
        prefault::claim(blocks_[next_].memory);
        std::free(blocks_[next_].memory);
    }
    blocks_.clear();
    next_ = 0;
    bytes_ = 0;
}

// Keeps the room's address, so the room must stay in place while in use. Nested uses must end in
// reverse order, on the same thread, to restore the outer room.
RecordRoom::Use::Use(RecordRoom& room) noexcept : previous_(roomInUse) {
    roomInUse = &room;
}

RecordRoom::Use::~Use() {
    roomInUse = previous_;
}

} // namespace cartwell
