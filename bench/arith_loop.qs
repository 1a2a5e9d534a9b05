#name "main"

// 50,000,000 rounds of integer remainder and product: the machine's arithmetic and
// compare-and-jump path.
export int main() {
    int i, s;
    s = 0;
    for (i = 0; i < 50000000; i++) {
        s = s + (i % 1000) * (i % 1000) % 7;
    }
    return s;
}
