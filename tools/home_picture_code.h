#pragma once
// The two programs the home picture shows in its upper corners: whole QuarnScript programs
// that build, one line per text line. The picture tool draws them; a test builds them.

// The chaser, in the upper left corner: it follows the enemy's column and fires.
inline constexpr const char* homePictureLeftCode =
    "#name \"main\"\n"
    "#include \"stdlib.h\"\n"
    "export void main() {\n"
    "    while (1) {\n"
    "        if (EnemyX() < MyX()) MoveLeft();\n"
    "        else MoveRight();\n"
    "        Fire();\n"
    "    }\n"
    "}\n";

// The painter, in the upper right corner: up while the tile above is free, else right.
inline constexpr const char* homePictureRightCode =
    "#name \"main\"\n"
    "#include \"stdlib.h\"\n"
    "export void main() {\n"
    "    if (Map(MyX(), MyY() - 1) == 1) MoveUp();\n"
    "    else MoveRight();\n"
    "}\n";
