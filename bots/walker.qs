#name "main"
// Walker: a random walk that prefers fresh tiles.
//
// Rand() returns a number from 0 to 10000. Each second the walker picks a random direction
// and turns clockwise from it until it finds a free tile next to it; when every neighbour is
// already painted it takes the first one it may enter at all, so it never gets stuck behind
// its own trail. Enemy tiles and the map edge (Map gives 0 there) are never chosen.
#include "stdlib.h"

// The tile in direction d (0 right, 1 down, 2 left, 3 up) of (x, y), as Map sees it.
int look(int x, int y, int d) {
    if (d == 0) return Map(x + 1, y);
    if (d == 1) return Map(x, y + 1);
    if (d == 2) return Map(x - 1, y);
    return Map(x, y - 1);
}

void go(int d) {
    if (d == 0) MoveRight();
    if (d == 1) MoveDown();
    if (d == 2) MoveLeft();
    if (d == 3) MoveUp();
}

// The direction to take from (x, y): a free tile (1) first, then one of our own (2), each
// searched clockwise from a random start; -1 when every neighbour is closed.
int pick(int x, int y) {
    int first, k, d;
    first = Rand() % 4;
    for (k = 0; k < 4; k++) {
        d = (first + k) % 4;
        if (look(x, y, d) == 1) return d;
    }
    for (k = 0; k < 4; k++) {
        d = (first + k) % 4;
        if (look(x, y, d) == 2) return d;
    }
    return -1;
}

export void main() {
    int d;
    while (1) {
        d = pick(MyX(), MyY());
        if (d >= 0) go(d);
    }
}
