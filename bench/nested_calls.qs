#name "main"

// Calls nested four deep with two to four arguments each, 2,000,000 times: argument passing,
// frames and returns.
int two(int a, int b) {
    return a + b;
}

int three(int a, int b, int c) {
    return two(a, b) + c;
}

int four(int a, int b, int c, int d) {
    return three(a, b, c) - two(c, d);
}

int outer(int a, int b) {
    return four(a, b, a, b) + three(b, a, 1);
}

export int main() {
    int i, s;
    s = 0;
    for (i = 0; i < 2000000; i++) {
        s = (s + outer(i, i % 7)) % 1000000;
    }
    return s;
}
