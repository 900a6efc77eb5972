// Zero-filling allocation for the circuit core: ends the program through the one
// out-of-memory path (OutOfMemory, foundation/missinglink.h) when memory runs out, like
// every allocation of the simulator.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "foundation/missinglink.h"

namespace cktalloc {

template <class T>
inline T* Alloc(size_t count = 1) {
    size_t n = count * sizeof(T);
    if (n == 0) n = 1;
    void* p = std::calloc(1, n);
    if (!p) OutOfMemory(n);
    return static_cast<T*>(p);
}

inline void* AllocBytes(size_t n) {
    void* p = std::calloc(1, n ? n : 1);
    if (!p) OutOfMemory(n);
    return p;
}

// Grows an array of T from oldCount to newCount elements, zero-filling the new part.
template <class T>
inline T* Grow(T* p, size_t oldCount, size_t newCount) {
    size_t n = newCount * sizeof(T);
    void* q = std::realloc(p, n ? n : 1);
    if (!q) OutOfMemory(n);
    if (newCount > oldCount)
        std::memset(static_cast<char*>(q) + oldCount * sizeof(T), 0,
                    (newCount - oldCount) * sizeof(T));
    return static_cast<T*>(q);
}

// Frees with std::free what an owner holds, also when an error unwinds past it.
template <class T>
class Owned {
public:
    explicit Owned(T* p = nullptr) : p_(p) {}
    ~Owned() { std::free(p_); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T* get() const { return p_; }

private:
    T* p_;
};

inline char* Copy(const char* s) {
    if (!s) return nullptr;
    size_t n = std::strlen(s) + 1;
    char* p = static_cast<char*>(std::malloc(n));
    if (!p) OutOfMemory(n);
    std::memcpy(p, s, n);
    return p;
}

}  // namespace cktalloc
