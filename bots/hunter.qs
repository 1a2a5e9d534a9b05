#name "main"
// Hunter: chases the enemy unit and fires as soon as it lines up.
//
// A bullet flies in the direction of the unit's last move, three tiles a second, so the
// hunter first gets onto the enemy's row or column and then makes sure it faces the enemy:
// if its last move pointed the other way it moves one tile toward the enemy (which turns it
// round) and fires in the next second. It never steps onto the enemy's tile: two units that
// touch both die, and the battle is then a tie.
//
// EnemyX() and EnemyY() give the enemy's tile in the hunter's own view; MyX() and MyY() its
// own. Every move and every Fire() pauses the program for one second.
#include "stdlib.h"

#define RIGHT 1
#define LEFT 2
#define UP 3
#define DOWN 4

int facing;  // the direction of the last move; side 1 and side 2 both start facing RIGHT

int distance(int a, int b) {
    if (a > b) return a - b;
    return b - a;
}

// Moves one tile in a direction when the tile there can be entered; 1 when it moved.
int step(int direction) {
    int x, y;
    x = MyX();
    y = MyY();
    if (direction == RIGHT) x++;
    if (direction == LEFT) x--;
    if (direction == DOWN) y++;
    if (direction == UP) y--;
    if (Map(x, y) == 0) return 0;
    if (x == EnemyX() && y == EnemyY()) return 0;
    if (direction == RIGHT) MoveRight();
    if (direction == LEFT) MoveLeft();
    if (direction == DOWN) MoveDown();
    if (direction == UP) MoveUp();
    facing = direction;
    return 1;
}

// On one line with the enemy: fire when facing it, else turn toward it.
void shootAlong(int direction) {
    if (facing == direction) Fire();
    else if (step(direction) == 0) Fire();
}

// One second's decision: shoot along a shared row or column, else close in.
void hunt() {
    int x, y, ex, ey, across, along;
    x = MyX();
    y = MyY();
    ex = EnemyX();
    ey = EnemyY();
    if (ey == y) {
        if (ex > x) shootAlong(RIGHT);
        else shootAlong(LEFT);
        return;
    }
    if (ex == x) {
        if (ey > y) shootAlong(DOWN);
        else shootAlong(UP);
        return;
    }
    // Close the shorter gap first: that lines the hunter up soonest.
    if (ex > x) across = RIGHT;
    else across = LEFT;
    if (ey > y) along = DOWN;
    else along = UP;
    if (distance(ex, x) < distance(ey, y)) {
        if (step(across) == 0) step(along);
    } else {
        if (step(along) == 0) step(across);
    }
}

export void main() {
    if (facing == 0) facing = RIGHT;
    while (1) hunt();
}
