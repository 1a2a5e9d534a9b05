// Twelve lines separated by CR LF; line 9 ends with a space and the last line has no line end.
// Stored programs were built with exactly these bytes, so they stay as they are.

#include "script/compiler/compile_header.h"

const char kCompileHeader[] =
    "#name \"stdlib.h\"\r\n"
    "host void MoveLeft();\r\n"
    "host void MoveRight();\r\n"
    "host void MoveUp();\r\n"
    "host void MoveDown();\r\n"
    "host int EnemyX();\r\n"
    "host int EnemyY();\r\n"
    "host int MyX();\r\n"
    "host int MyY(); \r\n"
    "host int Map(int x, int y);\r\n"
    "host int Fire();\r\n"
    "host int Rand();";
