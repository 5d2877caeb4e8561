#pragma once

// Room for the structural positions of one JSON document, that a reply carries from the thread
// that receives it to the one that reads it. Internal to core.

#include <cstddef>
#include <memory>
#include <span>

namespace simdjson::internal {
class dom_parser_implementation;
}

namespace cartwell {

class StructuralIndexRoom {
public:
    using Indexer = simdjson::internal::dom_parser_implementation;
    // The positions' pages may still be queued to be faulted in: claimed before they go.
    struct Free {
        void operator()(Indexer* indexer) const noexcept;
    };
    using IndexerPtr = std::unique_ptr<Indexer, Free>;

    // Makes room for a document up to `bytes` long and returns where its positions go, so that
    // their pages can be faulted in while the document arrives; stage 1 otherwise faults them
    // in one by one. Ranges of it given to prefault::add() must name its first byte as their
    // owner: the room claims them before its memory moves or goes, and until then they may be
    // faulted in while it is read. Empty when a document that long would not keep its index, or
    // the memory cannot be had.
    std::span<std::byte> prepare(std::size_t bytes) noexcept;

    bool empty() const noexcept { return indexer_ == nullptr; }

    // For the reader: the indexer, taken out while in use and given back after.
    IndexerPtr& slot() noexcept { return indexer_; }

private:
    IndexerPtr indexer_;
};

} // namespace cartwell
