/*
 * Builds the trie behind PrefixTable. Root children for code points below kDirectCodePoints sit in
 * an array, and every other edge lives in one open-addressed hash table keyed by parent node and
 * code point. add walks or creates one node per code point, sets the start and pair bits that walk
 * checks before any lookup, and records the key's value on its last node.
 */
#include "workflow/prefix_table.h"

namespace zanbo {
namespace {

std::uint64_t slotKey(std::uint32_t node, char32_t codePoint) {
    // Code points fit in 21 bits, so the node and the code point never overlap; the +1 keeps every
    // key nonzero, since 0 marks a free slot. Node 1 with code point 0x41 gives 0x200042.
    return ((std::uint64_t{node} << 21) | codePoint) + 1;
}

std::size_t slotOf(std::uint64_t key, std::size_t mask) {
    // A multiplicative hash; mask is the table size minus one, and the size is a power of two.
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 29) & mask;
}

void setBit(std::vector<std::uint64_t>& bits, std::size_t bit) {
    bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

}  // namespace

PrefixTable::PrefixTable()
    : rootChildren_(kDirectCodePoints, 0),
      starts_(kDirectCodePoints / 64, 0),
      startsLonger_(kDirectCodePoints / 64, 0),
      pairs_(kPairBits / 64, 0),
      slotKeys_(1024, 0),
      slotChildren_(1024, 0),
      gbkPairs_(&gbkPairCodePoints()) {}

std::uint32_t PrefixTable::child(std::uint32_t node, char32_t codePoint) const {
    if (node == 0 && codePoint < kDirectCodePoints) return rootChildren_[codePoint];
    const std::uint64_t key = slotKey(node, codePoint);
    const std::size_t mask = slotKeys_.size() - 1;
    // Linear probing stops at the key or at an empty slot, and the table is never more than half
    // full, so an empty slot is always reached.
    for (std::size_t slot = slotOf(key, mask);; slot = (slot + 1) & mask) {
        if (slotKeys_[slot] == key) return slotChildren_[slot];
        if (slotKeys_[slot] == 0) return 0;
    }
}

void PrefixTable::grow() {
    std::vector<std::uint64_t> keys(slotKeys_.size() * 2, 0);
    std::vector<std::uint32_t> children(keys.size(), 0);
    const std::size_t mask = keys.size() - 1;
    for (std::size_t i = 0; i < slotKeys_.size(); ++i) {
        if (slotKeys_[i] == 0) continue;
        std::size_t slot = slotOf(slotKeys_[i], mask);
        while (keys[slot] != 0) slot = (slot + 1) & mask;
        keys[slot] = slotKeys_[i];
        children[slot] = slotChildren_[i];
    }
    slotKeys_.swap(keys);
    slotChildren_.swap(children);
}

std::uint32_t PrefixTable::addChild(std::uint32_t node, char32_t codePoint) {
    if (const std::uint32_t existing = child(node, codePoint); existing != 0) return existing;
    // A new node's number is keyOf_'s size; keyOf_ starts with the root's entry, so 0 is never a
    // child and can mean none.
    const auto made = static_cast<std::uint32_t>(keyOf_.size());
    keyOf_.push_back(0);
    if (node == 0 && codePoint < kDirectCodePoints) {
        rootChildren_[codePoint] = made;
        setBit(starts_, codePoint);
        return made;
    }
    // This keeps the table at most half full: with 1024 slots, the insert that would make 513
    // entries doubles the table first.
    if ((used_ + 1) * 2 > slotKeys_.size()) grow();
    const std::uint64_t key = slotKey(node, codePoint);
    const std::size_t mask = slotKeys_.size() - 1;
    std::size_t slot = slotOf(key, mask);
    while (slotKeys_[slot] != 0) slot = (slot + 1) & mask;
    slotKeys_[slot] = key;
    slotChildren_[slot] = made;
    ++used_;
    return made;
}

void PrefixTable::add(std::string_view key, std::string value) {
    std::uint32_t node = 0;
    char32_t first = 0;
    const std::string_view whole = key;
    for (int depth = 0; !key.empty(); ++depth) {
        std::size_t length = 0;
        const char32_t codePoint = wellFormedCodePointAt(key, length);
        if (depth == 0) first = codePoint;
        if (depth == 1) {
            setBit(pairs_, pairBit(first, codePoint));
            if (first < kDirectCodePoints) setBit(startsLonger_, first);
        }
        node = addChild(node, codePoint);
        key.remove_prefix(length);
    }
    // An empty key makes no node and stores nothing; a key added twice keeps its index and takes
    // the newer value.
    if (node == 0) return;
    if (keyOf_[node] != 0) {
        values_[keyOf_[node] - 1] = std::move(value);
        return;
    }
    keyTexts_.emplace_back(whole);
    values_.push_back(std::move(value));
    keyOf_[node] = static_cast<std::uint32_t>(values_.size());
}

void PrefixTable::finish() {
    keyTexts_.shrink_to_fit();
    values_.shrink_to_fit();
    keyOf_.shrink_to_fit();
}

bool PrefixTable::startsKey(char32_t codePoint) const {
    if (codePoint < kDirectCodePoints) return hasBit(starts_, codePoint);
    return child(0, codePoint) != 0;
}

bool PrefixTable::startsLongerKey(char32_t codePoint) const {
    // Past the directly indexed code points, a character that starts a key is taken to start a
    // longer one too: the cautious answer.
    if (codePoint < kDirectCodePoints) return hasBit(startsLonger_, codePoint);
    return child(0, codePoint) != 0;
}

}  // namespace zanbo
