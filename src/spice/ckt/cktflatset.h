// A set of 64-bit keys in one open-addressed array: no allocation per key, and a lookup
// touches one or two neighbouring slots. For the once-only registrations of circuit setup.
#pragma once

#include "spice/precision.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SPICE_NS {
namespace cktflat {

class Set64 {
public:
    // True when the key was not in the set before.
    bool insert(uint64_t key) {
        if (key == kEmpty) {
            const bool added = !hasEmptyKey_;
            hasEmptyKey_ = true;
            return added;
        }
        if (2 * (count_ + 1) > slots_.size()) grow();
        size_t i = slot(key);
        while (slots_[i] != kEmpty) {
            if (slots_[i] == key) return false;
            i = (i + 1) & (slots_.size() - 1);
        }
        slots_[i] = key;
        count_++;
        return true;
    }
    bool contains(uint64_t key) const {
        if (key == kEmpty) return hasEmptyKey_;
        if (slots_.empty()) return false;
        for (size_t i = slot(key); slots_[i] != kEmpty; i = (i + 1) & (slots_.size() - 1))
            if (slots_[i] == key) return true;
        return false;
    }
    void clear() {
        std::vector<uint64_t>().swap(slots_);
        count_ = 0;
        hasEmptyKey_ = false;
    }

private:
    static constexpr uint64_t kEmpty = ~uint64_t(0);

    size_t slot(uint64_t key) const {
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdULL;
        key ^= key >> 33;
        return size_t(key) & (slots_.size() - 1);
    }
    void grow() {
        std::vector<uint64_t> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? 64 : 2 * old.size(), kEmpty);
        for (uint64_t key : old)
            if (key != kEmpty) {
                size_t i = slot(key);
                while (slots_[i] != kEmpty) i = (i + 1) & (slots_.size() - 1);
                slots_[i] = key;
            }
    }

    std::vector<uint64_t> slots_;
    size_t count_ = 0;
    bool hasEmptyKey_ = false;
};

}  // namespace cktflat
}  // namespace SPICE_NS
