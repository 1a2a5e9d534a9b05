#name "main"

// Recursive fib(32): calls, returns and the stack frames of compiled functions.
int fib(int n) {
    if (n < 2) return n;
    return fib(n - 1) + fib(n - 2);
}

export int main() {
    return fib(32);
}
