#pragma once
// The compile report of the join page: why a loaded program does not build, told as ortivex-cli
// build tells it (FILE:LINE: the compiler's words, the user's own line under its number and a
// caret under the failing token), and the panel that shows it over the page until the player
// closes it (OK, Enter or Escape). The panel writes in the built-in font, whose characters are
// all 8 pixels wide, so that the caret stands under its token.

#include <cstdint>

#include "graphics/font_module.h"
#include "script/compiler/build_pipeline.h"
#include "ui/ui_object.h"

constexpr int32_t compileReportSize = 1024;

// The report of a failed build of source (the file's text) loaded from fileName, into out
// (size bytes, always zero-terminated), one line per '\n'.
void formatCompileReport(const BuildJob& job, const char* source, const char* fileName, char* out,
                         int32_t size);

// The panel (hidden) at (x, y) of the parent with its title; null on exhaustion.
UiObject* createCompileReport(MemoryPool* pool, UiObject* parent, float x, float y, float width,
                              float height, const char* title, const FontModule* font);
// Replaces the panel's lines by the report's and shows it, modal.
void showCompileReport(UiObject* panel, const char* report);
// The panel's report lines as shown (tests): the console of the panel.
UiObject* compileReportConsole(UiObject* panel);
