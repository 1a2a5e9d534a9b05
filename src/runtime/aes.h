#pragma once
// AES block cipher (FIPS-197): encrypts the one 16-byte command block of the network handshake,
// keyed by the server's challenge. The system sets Nb = 4, Nk = 4, Nr = 10 (AES-128); the
// longer keys work the same way. A context belongs to one thread; key expansion keeps its
// temporaries on the caller's stack, because several connection threads expand keys at once.

#include <cstdint>

struct AesContext {
    uint8_t key[32] = {};          // the caller fills the first 4 * nk bytes
    uint8_t roundKey[60][4] = {};  // words of the expanded key; 4 * (nr + 1) are used
    uint8_t state[4][4] = {};      // the block being processed, state[row][column]
    int32_t nb = 4;                // words per block
    int32_t nk = 4;                // words per key
    int32_t nr = 10;               // rounds

    // Fills the round keys from key, nb, nk and nr; false when those do not describe a cipher
    // that fits the tables (nb other than 4, nk outside 1 ... 8, or too many rounds).
    bool expandKey();
    // Sets an AES-128 key and expands it.
    void setKey128(const uint8_t* key16);
    // One block each; input and output may be the same 16 bytes. False only for a context
    // whose sizes do not fit (see expandKey).
    bool encryptBlock(const uint8_t* input, uint8_t* output);
    bool decryptBlock(const uint8_t* input, uint8_t* output);
};
