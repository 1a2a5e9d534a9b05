#name "main"
#define LIMIT 200000

// The sieve of Eratosthenes to 200,000, ten times: indexed global cells in tight loops.
int flags[200001];

export int main() {
    int round, i, j, count;
    for (round = 0; round < 10; round++) {
        count = 0;
        for (i = 2; i <= LIMIT; i++) flags[i] = 1;
        for (i = 2; i <= LIMIT; i++) {
            if (flags[i]) {
                count++;
                for (j = i + i; j <= LIMIT; j = j + i) flags[j] = 0;
            }
        }
    }
    return count;
}
