#name "main"
// Defender: claims the 6 x 6 square of its home corner, then guards it.
//
// While the square has free tiles the defender walks to the nearest one and paints it. Once
// the square is all its own it patrols the square's edge. Whenever the enemy stands on the
// defender's row or column it aims and fires instead: Fire() sends a bullet in the direction
// of the last move, so the defender turns first if it faces the wrong way.
#include "stdlib.h"

#define SIZE 6
#define RIGHT 1
#define LEFT 2
#define UP 3
#define DOWN 4

int facing;
int patrol;  // the patrol's direction along the square's edge

int absolute(int v) {
    if (v < 0) return -v;
    return v;
}

// Moves toward (tx, ty): along x first, along y when x is done or blocked. 1 when it moved.
int toward(int tx, int ty) {
    int x, y;
    x = MyX();
    y = MyY();
    if (tx > x && Map(x + 1, y) != 0) {
        MoveRight();
        facing = RIGHT;
        return 1;
    }
    if (tx < x && Map(x - 1, y) != 0) {
        MoveLeft();
        facing = LEFT;
        return 1;
    }
    if (ty > y && Map(x, y + 1) != 0) {
        MoveDown();
        facing = DOWN;
        return 1;
    }
    if (ty < y && Map(x, y - 1) != 0) {
        MoveUp();
        facing = UP;
        return 1;
    }
    return 0;
}

// Fires when the enemy is on our row or column and we face it; turns toward it when we do
// not. 1 when this second was spent on the enemy.
int guard() {
    int x, y, ex, ey, want;
    x = MyX();
    y = MyY();
    ex = EnemyX();
    ey = EnemyY();
    want = 0;
    if (ey == y && ex > x) want = RIGHT;
    if (ey == y && ex < x) want = LEFT;
    if (ex == x && ey > y) want = DOWN;
    if (ex == x && ey < y) want = UP;
    if (want == 0) return 0;
    if (want == facing) {
        Fire();
        return 1;
    }
    if (want == RIGHT) return toward(x + 1, y);
    if (want == LEFT) return toward(x - 1, y);
    if (want == DOWN) return toward(x, y + 1);
    return toward(x, y - 1);
}

// Walks to the nearest free tile of the square; 0 when the square is all ours.
int claim() {
    int x, y, i, j, best, bx, by, d;
    x = MyX();
    y = MyY();
    best = 99;
    for (i = 0; i < SIZE; i++) {
        for (j = 0; j < SIZE; j++) {
            if (Map(i, j) == 1) {
                d = absolute(i - x) + absolute(j - y);
                if (d < best) {
                    best = d;
                    bx = i;
                    by = j;
                }
            }
        }
    }
    if (best == 99) return 0;
    return toward(bx, by);
}

// Walks round the square's edge: right along the top, down the right side, and so on.
void walkEdge() {
    int x, y;
    x = MyX();
    y = MyY();
    if (patrol == 0) patrol = RIGHT;
    if (patrol == RIGHT && x == SIZE - 1) patrol = DOWN;
    if (patrol == DOWN && y == SIZE - 1) patrol = LEFT;
    if (patrol == LEFT && x == 0) patrol = UP;
    if (patrol == UP && y == 0) patrol = RIGHT;
    if (patrol == RIGHT) toward(x + 1, y);
    if (patrol == DOWN) toward(x, y + 1);
    if (patrol == LEFT) toward(x - 1, y);
    if (patrol == UP) toward(x, y - 1);
}

export void main() {
    if (facing == 0) facing = RIGHT;
    while (1) {
        if (guard() == 0) {
            if (claim() == 0) walkEdge();
        }
    }
}
