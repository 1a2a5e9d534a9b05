#pragma once
// DynString: the text type of the system, a zero-terminated string in a pool block whose
// capacity grows in powers of two. FormatArg and placeholder formatting (%1 ... %8) are the
// system's only printf, into a DynString or into a caller's fixed buffer.

#include <cstdint>

#include "runtime/memory_pool.h"

struct FormatArg {
    enum Tag : int32_t { Integer = 0, Float = 1, Text = 2 };
    int32_t tag = Integer;
    union {
        int32_t i;
        float f;
        const char* s;
    } value{};

    FormatArg() { value.s = nullptr; }
    FormatArg(int32_t v) : tag(Integer) { value.s = nullptr; value.i = v; }
    FormatArg(float v) : tag(Float) { value.s = nullptr; value.f = v; }
    FormatArg(const char* v) : tag(Text) { value.s = v; }
    static FormatArg raw(int32_t tag, int32_t v) {
        FormatArg a(v);
        a.tag = tag;
        return a;
    }
};
static_assert(sizeof(FormatArg) == 16, "FormatArg is 16 bytes: tag, then the value at 8");

// Formats into dest (filled with zeros first); returns the bytes written. With a null dest or
// size 0 returns the bytes the result needs. args holds 8 entries.
int32_t formatIntoArgs(char* dest, int32_t size, const char* format, const FormatArg* args);

template <class... A>
int32_t formatInto(char* dest, int32_t size, const char* format, A... a) {
    static_assert(sizeof...(A) <= 8, "at most 8 placeholders");
    FormatArg args[8] = {FormatArg(a)...};
    return formatIntoArgs(dest, size, format, args);
}

struct DynString {
    char* buffer = nullptr;
    MemoryPool* pool = nullptr;
    int32_t capacity = 0;
    int32_t length = 0;

    bool init(MemoryPool* owner);
    void free();
    bool set(const char* text);
    bool append(const char* text);
    bool appendBytes(const char* bytes, int32_t n);
    bool appendChar(char c);
    bool formatArgs(const char* format, const FormatArg* args);
    template <class... A>
    bool format(const char* fmt, A... a) {
        static_assert(sizeof...(A) <= 8, "at most 8 placeholders");
        FormatArg args[8] = {FormatArg(a)...};
        return formatArgs(fmt, args);
    }
    // Appends formatted text (format into a scratch string, then append).
    template <class... A>
    bool appendFormat(const char* fmt, A... a) {
        static_assert(sizeof...(A) <= 8, "at most 8 placeholders");
        FormatArg args[8] = {FormatArg(a)...};
        return appendFormatArgs(fmt, args);
    }
    bool appendFormatArgs(const char* format, const FormatArg* args);
    void replaceAll(const char* pattern, const char* replacement);
    void replaceRange(int32_t first, int32_t last, const char* text);
    const char* text() const { return buffer ? buffer : ""; }
};
