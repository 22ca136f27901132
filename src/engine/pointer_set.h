#pragma once
// A set of object addresses in one flat table (open addressing, linear probing). The World asks
// it whether an object pointer is still one of its live objects many times a frame; a lookup is
// a hash of the address and, mostly, one read of a table that stays in the cache.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantrel {

class PointerSet {
public:
    bool Contains(const void* p) const {
        if (!p || slots_.empty()) return false;
        for (std::size_t i = Home(p);; i = (i + 1) & mask_) {
            if (slots_[i] == p) return true;
            if (!slots_[i]) return false;
        }
    }

    void Insert(const void* p) {
        if (!p) return;
        if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
        std::size_t i = Home(p);
        for (; slots_[i]; i = (i + 1) & mask_)
            if (slots_[i] == p) return;
        slots_[i] = p;
        ++count_;
    }

    void Erase(const void* p) {
        if (!p || slots_.empty()) return;
        std::size_t i = Home(p);
        for (; slots_[i] != p; i = (i + 1) & mask_)
            if (!slots_[i]) return;
        // Close the gap: later entries of the run that may not sit past their home move back.
        for (std::size_t j = (i + 1) & mask_; slots_[j]; j = (j + 1) & mask_) {
            std::size_t home = Home(slots_[j]);
            bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (!between) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = nullptr;
        --count_;
    }

    std::size_t size() const { return count_; }

private:
    std::size_t Home(const void* p) const {
        auto v = reinterpret_cast<std::uintptr_t>(p);
        return static_cast<std::size_t>((static_cast<std::uint64_t>(v) * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    void Grow() {
        std::vector<const void*> old = std::move(slots_);
        std::size_t capacity = old.empty() ? 64 : old.size() * 2;
        slots_.assign(capacity, nullptr);
        mask_ = capacity - 1;
        shift_ = 64;
        for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
        count_ = 0;
        for (const void* p : old)
            if (p) Insert(p);
    }

    std::vector<const void*> slots_;
    std::size_t mask_ = 0;
    unsigned shift_ = 64;
    std::size_t count_ = 0;
};

}  // namespace vantrel
