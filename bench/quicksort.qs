#name "main"
#runtime stack 4096
#define COUNT 100000

// A quicksort of 100,000 pseudo-random numbers, ten times over: indexed global cells, calls
// with arguments and recursion. main returns a checksum of the sorted array.
int data[100000];

void sort(int low, int high) {
    int i, j, pivot, t;
    while (low < high) {
        pivot = data[(low + high) / 2];
        i = low;
        j = high;
        while (i <= j) {
            while (data[i] < pivot) i++;
            while (data[j] > pivot) j--;
            if (i <= j) {
                t = data[i];
                data[i] = data[j];
                data[j] = t;
                i++;
                j--;
            }
        }
        // The smaller side by recursion, the larger by the loop: the stack stays shallow.
        if (j - low < high - i) {
            sort(low, j);
            low = i;
        } else {
            sort(i, high);
            high = j;
        }
    }
}

export int main() {
    int round, k, seed, check;
    check = 0;
    for (round = 0; round < 10; round++) {
        seed = 12345 + round;
        for (k = 0; k < COUNT; k++) {
            seed = (seed * 75 + 74) % 65537;
            data[k] = seed;
        }
        sort(0, COUNT - 1);
        for (k = 0; k < COUNT; k = k + 1000) check = (check + data[k]) % 1000003;
    }
    return check;
}
