#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cartwell {

class RecordRoom;

// Memory for the records of one reply and their long texts, in a few large blocks: one bump
// of a pointer per record instead of an allocation per record and per text, the rows of a
// list next to each other, and a refresh that frees a handful of blocks. A block goes back to
// the heap when the builder is done with it and the last record placed in it is deleted, so
// records keep their own lifetimes (a list may delete one, or hand it on).
//
// A record type opts in with class-level operators that call allocateAlone/release (see
// TOrmReload); a record of such a type made with plain new lives on the heap as before.
class RecordArena {
public:
    static constexpr std::size_t kMinBlockBytes = 16 * 1024;
    static constexpr std::size_t kMaxBlockBytes = 8 * 1024 * 1024;

    // The first block takes firstBlockBytes (within the bounds above), each next one twice
    // the one before up to the largest. A reply's length makes a good first block: its
    // records take a little less than their JSON.
    explicit RecordArena(std::size_t firstBlockBytes = 0);
    ~RecordArena();
    RecordArena(const RecordArena&) = delete;
    RecordArena& operator=(const RecordArena&) = delete;

    // Room for one record object (alignment 8 at most), given back through release().
    void* allocateRecord(std::size_t size) {
        const std::size_t needed = kHeaderBytes + alignedUp(size);
        if (block_ == nullptr || room() < needed + kAlign) {
            startBlock(needed);
        }
        return placeRecord(needed);
    }
    // Room for a text of the record allocated last, in that record's block, so that it lives
    // as long as the record does; nullptr when the block is full, and the text then goes on
    // the heap.
    char* allocateText(std::size_t size) noexcept;
    // The same in two steps: room for up to maxBytes is looked at, then `bytes` of it kept.
    char* peekText(std::size_t maxBytes) const noexcept {
        return block_ != nullptr && room() >= maxBytes ? block_->next : nullptr;
    }
    void takeText(std::size_t bytes) noexcept { block_->next += bytes; }

    // The heap form of allocateRecord, for record objects made outside any arena.
    static void* allocateAlone(std::size_t size);
    // Gives back a record's room from either form.
    static void release(void* record) noexcept;

private:
    // Each record is preceded by one word: the block it lives in, or null on the heap.
    static constexpr std::size_t kHeaderBytes = 8;
    static constexpr std::size_t kAlign = 8;
    static constexpr std::size_t alignedUp(std::size_t value) {
        return (value + kAlign - 1) & ~(kAlign - 1);
    }

    // The records placed in it and the builder (while it is the current block) each hold it.
    struct Block {
        std::atomic<std::size_t> holders{1};
        char* next = nullptr;
        char* end = nullptr;
    };

    std::size_t room() const noexcept {
        return static_cast<std::size_t>(block_->end - block_->next);
    }
    // The caller has made sure of room for `needed` bytes and the alignment.
    void* placeRecord(std::size_t needed) noexcept {
        const auto at = reinterpret_cast<std::uintptr_t>(block_->next);
        char* start = reinterpret_cast<char*>(alignedUp(at));
        block_->next = start + needed;
        *reinterpret_cast<Block**>(start) = block_;
        block_->holders.fetch_add(1, std::memory_order_relaxed);
        return start + kHeaderBytes;
    }
    void startBlock(std::size_t atLeastBytes);
    static void leave(Block* block) noexcept;

    std::size_t blockBytes_;
    Block* block_ = nullptr;
};

// Blocks made before the records they will hold, so that their pages can be faulted in while
// the reply those records come in is still arriving (page_prefault.h). While a room is in use
// on a thread, the arenas made there take their blocks from it first; what none took is freed
// with the room.
class RecordRoom {
public:
    // Records take a little less memory than their JSON: the room grows by this share of the
    // reply's bytes as they arrive.
    static constexpr std::size_t kPercentOfReply = 75;
    static constexpr std::size_t kBlockBytes = 4 * 1024 * 1024;

    RecordRoom() = default;
    ~RecordRoom();
    RecordRoom(RecordRoom&& other) noexcept;
    RecordRoom& operator=(RecordRoom&& other) noexcept;

    // Grows the room to hold the records of `replyBytes` of JSON, at most one block beyond,
    // and queues the new blocks' pages to be faulted in. Memory that cannot be had is left to
    // the arenas to ask for.
    void growFor(std::size_t replyBytes) noexcept;
    std::size_t bytes() const noexcept { return bytes_; }
    std::size_t blockCount() const noexcept { return blocks_.size() - next_; }

    class Use {
    public:
        explicit Use(RecordRoom& room) noexcept;
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        RecordRoom* previous_;
    };

private:
    friend class RecordArena;
    struct Spare {
        void* memory;
        std::size_t bytes;
    };
    // The next block if it holds at least `bytes`, out of the room and no longer being
    // faulted in; nullptr when there is none.
    Spare take(std::size_t bytes) noexcept;
    void freeAll() noexcept;

    std::vector<Spare> blocks_;
    std::size_t next_ = 0;
    std::size_t bytes_ = 0;
};

} // namespace cartwell
