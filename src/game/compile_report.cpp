// The join page's compile report: its text from the build's location, and its panel.

#include "game/compile_report.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "graphics/draw.h"
#include "graphics/text_align.h"
#include "graphics/text_draw.h"
#include "ui/button.h"
#include "ui/console.h"

namespace {

constexpr int32_t kLineLimit = 200;  // characters of the user's line that are shown

// A bounded appender. It keeps length + 1 <= size and a closing zero after every put, so what does
// not fit is dropped without a sign: with size 4, put("abcdef") leaves "abc". It needs size >= 1,
// which formatCompileReport checks before making one.
struct Writer {
    char* out;
    int32_t size;
    int32_t length = 0;
    // A negative n means the whole zero-terminated text; putChar has to pass 1, because its single
    // character has no zero behind it.
    void put(const char* text, int32_t n = -1) {
        if (n < 0) n = static_cast<int32_t>(std::strlen(text));
        for (int32_t i = 0; i < n && length + 1 < size; ++i) out[length++] = text[i];
        out[length] = 0;
    }
    void putChar(char c) { put(&c, 1); }
};

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
bool wordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The line-th line (1-based) of text: its start and length without the line end; false past
// the last line.
bool findLine(const char* text, int32_t line, const char*& start, int32_t& length) {
    // A text that ends in '\n' has one more, empty line after it. The line stops at '\r' too, so
    // files with "\r\n" ends yield the same length as those with '\n'.
    const char* p = text;
    for (int32_t k = 1; k < line; ++k) {
        p = std::strchr(p, '\n');
        if (!p) return false;
        ++p;
    }
    const char* end = p;
    while (*end && *end != '\n' && *end != '\r') ++end;
    start = p;
    length = static_cast<int32_t>(end - p);
    return true;
}

// Column of the one place the token (as read, upper case) stands in the line; -1 when it stands
// in none or in more than one.
int32_t tokenColumn(const char* line, int32_t length, const char* token) {
    const int32_t n = static_cast<int32_t>(std::strlen(token));
    // An empty token would match at every column.
    if (n == 0) return -1;
    int32_t found = -1;
    for (int32_t at = 0; at + n <= length; ++at) {
        int32_t k = 0;
        while (k < n && upper(line[at + k]) == upper(token[k])) ++k;
        if (k < n) continue;
        // A token that starts like a word must stand as a whole word: for "x" in "max = x" the
        // match at 2 is skipped because of the 'a' before it, and 6 is returned. Operators are
        // taken wherever they stand.
        if (wordChar(token[0]) &&
            ((at > 0 && wordChar(line[at - 1])) || (at + n < length && wordChar(line[at + n])))) {
            continue;
        }
        // A second match makes the place ambiguous, and no caret is better than one under the
        // wrong occurrence.
        if (found >= 0) return -1;
        found = at;
    }
    return found;
}

// Column just after the line's last character of code (before a comment and trailing blanks).
int32_t codeEnd(const char* line, int32_t length) {
    // end only moves on past a character that is not blank, so "  a = 1   // x" gives 7, just
    // behind the 1, and a line of blanks or pure comment gives 0.
    int32_t end = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (line[i] == '/' && i + 1 < length && (line[i + 1] == '/' || line[i + 1] == '*')) break;
        if (line[i] != ' ' && line[i] != '\t') end = i + 1;
    }
    return end;
}

// The compiler's own specific words when it names no line: the last line of its report before
// the closing "ERROR:Compile terminated.".
void lastReportLine(const char* report, Writer& w) {
    const char* best = nullptr;
    int32_t bestLength = 0;
    for (const char* p = report; *p;) {
        const char* end = std::strchr(p, '\n');
        const int32_t n = end ? static_cast<int32_t>(end - p) : static_cast<int32_t>(std::strlen(p));
        // Empty lines are passed over, so a line end at the close of the report does not replace
        // the last real words.
        if (n > 0 && std::strncmp(p, "ERROR:Compile terminated.", 25) != 0) {
            best = p;
            bestLength = n;
        }
        if (!end) break;
        p = end + 1;
    }
    if (best) w.put(best, bestLength);
    else w.put("the compiler stopped without a report");
}

// The panel's data block. The title is copied into it, but font is only pointed to and must
// outlive the panel.
struct ReportPanel {
    UiObject* console = nullptr;
    UiObject* okButton = nullptr;
    const FontModule* font = nullptr;
    char title[128] = {};
};

ReportPanel* panelData(UiObject* panel) {
    return panel ? static_cast<ReportPanel*>(panel->data) : nullptr;
}

void renderPanel(Surface& s, UiObject* panel, uint32_t) {
    const UiPoint at = panel->absolutePosition();
    const int32_t l = static_cast<int32_t>(at.x), t = static_cast<int32_t>(at.y);
    const int32_t r = l + static_cast<int32_t>(panel->width) - 1;
    // r and b are the last column and row inside the panel, hence the - 1: x 10 and width 100 give
    // 109.
    const int32_t b = t + static_cast<int32_t>(panel->height) - 1;
    fillRect(s, l, t, r, b, 0xFF202020);
    frameRect(s, l, t, r, b, 1, 0xFFC0C0C0);
    drawText(s, panelData(panel)->font, l + 16, t + 20, alignMiddleLeft, panelData(panel)->title,
             0xFFFFFFFF);
}

void closePanel(UiObject* panel) {
    panel->close();
}

// user is the panel itself, given when the handler was added in createCompileReport.
void onOk(UiObject*, UiEvent, void* user) {
    closePanel(static_cast<UiObject*>(user));
}

void onKey(UiObject* panel, UiEvent e, void*) {
    // The panel is kept while hidden and so is its handler; keys that reach it then must do
    // nothing.
    if (!panel->visible) return;
    if (e.value() == 13 || e.value() == 27) closePanel(panel);  // Enter, Escape
}

}  // namespace

void formatCompileReport(const BuildJob& job, const char* source, const char* fileName, char* out,
                         int32_t size) {
    if (size <= 0) return;
    out[0] = 0;
    Writer w{out, size};
    const char* file = fileName && fileName[0] ? fileName : "program";
    const CompileLocation& where = job.location;
    // The order of these tests decides which reason is told: lack of memory first, then the
    // missing #name, and only then the location.
    if (job.outOfMemory) {
        w.put(file);
        w.put(": the build ran out of its working memory\n");
        return;
    }
    if (!job.programRegistered) {
        w.put(file);
        w.put(":1: the program must begin with the line #name \"main\"\n");
        return;
    }
    const char* line = nullptr;
    int32_t length = 0;
    // Only a location in "main" counts lines of the user's text; a line number of another source
    // would show an unrelated line here.
    const bool inProgram = std::strcmp(where.source, "main") == 0;
    if (where.line <= 0 || !inProgram || !findLine(source, where.line, line, length)) {
        // No line of the file to show: the compiler's own words.
        w.put(file);
        w.put(": ");
        lastReportLine(job.errorText, w);
        w.putChar('\n');
        return;
    }
    char number[16];
    std::snprintf(number, sizeof number, "%d", where.line);
    w.put(file);
    w.putChar(':');
    w.put(number);
    w.put(": ");
    w.put(where.message[0] ? where.message : "the compiler stopped here");
    w.putChar('\n');
    const int32_t shown = length > kLineLimit ? kLineLimit : length;
    const int32_t gutter = static_cast<int32_t>(std::strlen(number));
    w.putChar(' ');
    w.put(number);
    w.put(" | ");
    // A tab becomes a single blank, so each character of the line takes one column and the caret's
    // column stays right.
    for (int32_t i = 0; i < shown; ++i) w.putChar(line[i] == '\t' ? ' ' : line[i]);
    w.putChar('\n');
    const int32_t column =
        where.atLineEnd ? codeEnd(line, length) : tokenColumn(line, length, where.token);
    // A caret beyond the shown part is left out. Equality is allowed because codeEnd points just
    // behind the last character: 200 for a full line of 200.
    if (column >= 0 && column <= shown) {
        w.putChar(' ');
        for (int32_t i = 0; i < gutter; ++i) w.putChar(' ');
        w.put(" | ");
        for (int32_t i = 0; i < column; ++i) w.putChar(' ');
        w.putChar('^');
        if (where.atLineEnd) w.put(" a ';' is missing here: the statement runs on into the next line");
        w.putChar('\n');
    }
}

UiObject* createCompileReport(MemoryPool* pool, UiObject* parent, float x, float y, float width,
                              float height, const char* title, const FontModule* font) {
    UiObject* panel = UiObject::createWith(pool, parent, x, y, 0, width, height, UiPlainKind,
                                           nullptr, renderPanel, nullptr, nullptr,
                                           sizeof(ReportPanel));
    if (!panel) return nullptr;
    // The block was made without initial contents, so the members get their default values here,
    // before the first use.
    ReportPanel* data = new (panel->data) ReportPanel;
    data->font = font;
    std::snprintf(data->title, sizeof data->title, "%s", title ? title : "");
    const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    // The built-in font: every character as wide as the next, so the caret meets its token.
    data->console = createConsole(pool, panel, w - 32, h - 100, nullptr);
    data->okButton = createPushButton(pool, panel, w / 2 - 50, h - 48, 100, 32, "OK", font);
    // Any failure, of a child or of a handler, ends in the one destroy of the panel.
    if (!data->console || !data->okButton ||
        !data->okButton->addHandler(Execute, onOk, panel) ||
        !panel->addHandler(KeyDown, onKey, nullptr)) {
        UiObject::destroy(panel);
        return nullptr;
    }
    // The margins match the size given above: 16 at each side makes the w - 32. For h = 600 the
    // console spans 40 to 540 and the button starts at 552.
    data->console->x = 16;
    data->console->y = 40;
    panel->visible = 0;
    return panel;
}

void showCompileReport(UiObject* panel, const char* report) {
    ReportPanel* data = panelData(panel);
    if (!data) return;
    consoleClear(data->console);
    char line[256];
    // A null or empty report still opens the panel, with no lines. A final '\n' adds no empty
    // line, since p then stands on the closing zero.
    for (const char* p = report; p && *p;) {
        const char* end = std::strchr(p, '\n');
        const int32_t n = end ? static_cast<int32_t>(end - p) : static_cast<int32_t>(std::strlen(p));
        // Each line is copied to get its own closing zero, and cut to 255 characters.
        std::snprintf(line, sizeof line, "%.*s", n, p);
        consolePrint(data->console, line);
        if (!end) break;
        p = end + 1;
    }
    panel->visible = 1;
    panel->makeModal();
}

UiObject* compileReportConsole(UiObject* panel) {
    ReportPanel* data = panelData(panel);
    return data ? data->console : nullptr;
}
