#pragma once
// The compile header: the source named "stdlib.h" registered beside every contestant program.
// It declares the game's host functions; a program uses them by including "stdlib.h". The join
// page, the server and ortivex-cli build with this one text.

extern const char kCompileHeader[];
