// Component database files made byte by byte in the tests, independently of the program's own
// encoder: little-endian counts, tags, floats and length-prefixed strings.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace apptest {

struct DbStream {
    std::string bytes;

    DbStream& u8(unsigned v) {
        bytes += char(v & 0xFF);
        return *this;
    }
    DbStream& u16(unsigned v) { return u8(v).u8(v >> 8); }
    DbStream& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    DbStream& f32(float f) {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        return u32(bits);
    }
    DbStream& str(const std::string& s) {
        if (s.size() < 255) u8(unsigned(s.size()));
        else u8(0xFF).u16(unsigned(s.size()));
        bytes += s;
        return *this;
    }
    // The count and the class header.
    DbStream& header(uint32_t count, const std::string& className) {
        if (count < 0xFFFF) u16(count);
        else u16(0xFFFF).u32(count);
        return u16(0xFFFF).u16(0).u16(unsigned(className.size())).raw(className);
    }
    DbStream& raw(const std::string& s) {
        bytes += s;
        return *this;
    }
    DbStream& tag(bool first) { return first ? *this : u16(0x8001); }

    // Records: the numbers in the file's units (farads, henries, ohms, fractions).
    DbStream& cap(bool first, const std::string& mfg, const std::string& pn,
                  const std::string& type, float F, float V, float Irms, float Rser, float Lser) {
        tag(first).str(mfg).str(pn).str(type).f32(F).f32(V).f32(Irms).f32(Rser);
        return u32(0).f32(Lser).u32(0);
    }
    DbStream& ind(bool first, const std::string& mfg, const std::string& pn, float L, float Ipk,
                  float Rser, float Rpar, float Cpar) {
        return tag(first).str(mfg).str(pn).f32(L).f32(Ipk).f32(Rser).f32(Rpar).f32(Cpar);
    }
    DbStream& res(bool first, const std::string& mfg, const std::string& pn, float R, float pwr,
                  float tol) {
        return tag(first).str(mfg).str(pn).f32(R).f32(pwr).f32(tol);
    }
};

}  // namespace apptest
