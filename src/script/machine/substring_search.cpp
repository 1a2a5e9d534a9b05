// Two-way string matching: the pattern is split at a critical position found from its maximal
// suffixes under both byte orders; the right half is matched left to right, then the left half
// right to left, and mismatches shift by amounts that keep the whole search linear.

#include "script/machine/substring_search.h"

#include <cstring>

namespace {

// Start (minus one) and period of the maximal suffix of x under the byte order, or under the
// reversed order when `reversed` is set.
int32_t maximalSuffix(const uint8_t* x, int32_t m, bool reversed, int32_t& period) {
    int32_t start = -1;
    int32_t j = 0;
    int32_t k = 1;
    period = 1;
    while (j + k < m) {
        uint8_t a = x[j + k];
        uint8_t b = x[start + k];
        bool smaller = reversed ? a > b : a < b;
        if (smaller) {
            j += k;
            k = 1;
            period = j - start;
        } else if (a == b) {
            if (k != period) {
                ++k;
            } else {
                j += period;
                k = 1;
            }
        } else {
            start = j;
            j = start + 1;
            k = period = 1;
        }
    }
    return start;
}

}  // namespace

void BytePattern::prepare(const uint8_t* pattern, int32_t n) {
    bytes = pattern;
    length = n < 0 ? 0 : n;
    split = -1;
    period = 1;
    periodic = false;
    if (length == 0) return;
    int32_t p = 1;
    int32_t q = 1;
    int32_t i = maximalSuffix(bytes, length, false, p);
    int32_t j = maximalSuffix(bytes, length, true, q);
    if (i > j) {
        split = i;
        period = p;
    } else {
        split = j;
        period = q;
    }
    periodic = std::memcmp(bytes, bytes + period, static_cast<size_t>(split + 1)) == 0;
    if (!periodic) {
        int32_t left = split + 1;
        int32_t right = length - split - 1;
        period = (left > right ? left : right) + 1;
    }
}

int32_t BytePattern::findIn(const uint8_t* text, int32_t n, int32_t from) const {
    if (from < 0) from = 0;
    if (from > n) return -1;
    if (length == 0) return from;
    const uint8_t* x = bytes;
    const int32_t m = length;
    const uint8_t* y = text + from;
    const int32_t last = n - from - m;  // the last window start
    int32_t j = 0;
    if (periodic) {
        int32_t memory = -1;
        while (j <= last) {
            int32_t i = (split > memory ? split : memory) + 1;
            while (i < m && x[i] == y[i + j]) ++i;
            if (i >= m) {
                i = split;
                while (i > memory && x[i] == y[i + j]) --i;
                if (i <= memory) return from + j;
                j += period;
                memory = m - period - 1;
            } else {
                j += i - split;
                memory = -1;
            }
        }
    } else {
        while (j <= last) {
            int32_t i = split + 1;
            while (i < m && x[i] == y[i + j]) ++i;
            if (i >= m) {
                i = split;
                while (i >= 0 && x[i] == y[i + j]) --i;
                if (i < 0) return from + j;
                j += period;
            } else {
                j += i - split;
            }
        }
    }
    return -1;
}

int32_t findBytes(const uint8_t* text, int32_t n, const uint8_t* pattern, int32_t m) {
    if (m > n) return -1;
    BytePattern p;
    p.prepare(pattern, m);
    return p.findIn(text, n, 0);
}
