#name "main"
// Painter: covers the map row by row, like a plough.
//
// The unit starts in the top-left corner of its own view (both sides see the map from their
// own corner). It runs to the right along row 0, steps down, runs back to the left along
// row 1, and so on down to row 15; then it ploughs its way back up, and down again. Every
// tile it enters becomes its own, so the pattern paints the whole map unless the enemy gets
// in the way: a tile the enemy has painted cannot be entered, and the painter then turns
// into the next row early.
//
// Rhythm: every move pauses the program for one second while the unit walks one tile, so
// main loops for ever, making one decision and one move per round. (A main that returned
// after each move would be started again, but only after a second's wait of its own.)
#include "stdlib.h"

#define RIGHT 1
#define LEFT 2
#define LAST 15

int heading;       // RIGHT or LEFT along the current row; 0 before the first run
int downward = 1;  // 1 while the rows are taken downward, 0 on the way back up

// 1 when the tile can be entered: free (1) or already ours (2); 0 for enemy tiles and outside.
int open(int x, int y) {
    return Map(x, y) != 0;
}

// At the end of a row: turn round and step into the next row.
void nextRow(int x, int y) {
    if (heading == RIGHT) heading = LEFT;
    else heading = RIGHT;
    if (y == LAST) downward = 0;
    if (y == 0) downward = 1;
    if (downward) {
        if (open(x, y + 1)) {
            MoveDown();
            return;
        }
    } else {
        if (open(x, y - 1)) {
            MoveUp();
            return;
        }
    }
    // The way on is blocked: try the other way.
    if (open(x, y + 1)) MoveDown();
    else if (open(x, y - 1)) MoveUp();
}

export void main() {
    int x, y;
    if (heading == 0) heading = RIGHT;
    // One decision and one move per round; the move makes the round last a second.
    while (1) {
        x = MyX();
        y = MyY();
        if (heading == RIGHT) {
            if (x < LAST && open(x + 1, y)) MoveRight();
            else nextRow(x, y);
        } else {
            if (x > 0 && open(x - 1, y)) MoveLeft();
            else nextRow(x, y);
        }
    }
}
