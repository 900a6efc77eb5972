// What the processor offers beyond the instruction set the build targets, asked once. The
// forms of the hot loops that need more (four or eight lanes) are chosen by these.
#pragma once

// The processor runs AVX2 instructions.
inline bool ProcessorHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
#else
    return false;
#endif
}

// The processor runs the AVX-512 foundation instructions.
inline bool ProcessorHasAvx512f() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0;
    }();
    return yes;
#else
    return false;
#endif
}
