// ortivex-cli ui-demo OUT.png [--font FILE]: renders the widget sheet, one 1200 x 800 picture of
// every widget kind in its typical states, and writes it as a PNG file. Every state on the sheet
// comes from real events sent through the object tree (cursor moves, presses, drags, wheel
// turns, typed text), so the sheet also shows that the behaviours work together. The file
// browser looks at a small directory the command creates in the system's temporary directory
// and removes again; its address line shows it as "demo".

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

#include "cli/command.h"
#include "cli/font_pool.h"
#include "cli/pool_region.h"
#include "graphics/draw.h"
#include "graphics/font_module.h"
#include "graphics/text_draw.h"
#include "graphics/texture.h"
#include "platform/process.h"
#include "png_writer.h"
#include "ui/button.h"
#include "ui/console.h"
#include "ui/edit_box.h"
#include "ui/file_browser.h"
#include "ui/file_browser_icons.h"
#include "ui/image_box.h"
#include "ui/list.h"
#include "ui/menu_bar.h"
#include "ui/message_box.h"
#include "ui/scroll.h"
#include "ui/text_widgets.h"
#include "ui/ui_object.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t sheetWidth = 1200, sheetHeight = 800;
constexpr Color sheetBackground = 0xFF303030, panelFill = 0xFF292929, panelBorder = 0xFF4A4A4A;
constexpr Color titleColor = 0xFFE6E6E6, noteColor = 0xFF8C8C8C, accent = 0xFF40B8E8;

// The demo directory behind the browser's "demo" address.
std::string demoRoot;

// ---- the sheet's panels: plain objects that draw a frame and a title -------------------------

struct PanelData {
    // renderPanel reads this struct through o->data long after panel() has returned, so the title
    // is held by value, cut to 63 characters. The font is a borrowed pointer and must outlive the
    // panel.
    char title[64];
    const FontModule* font;
};

void renderPanel(Surface& s, UiObject* o, uint32_t) {
    const PanelData* d = static_cast<const PanelData*>(o->data);
    const UiPoint a = o->absolutePosition();
    const int32_t x = static_cast<int32_t>(a.x), y = static_cast<int32_t>(a.y);
    // Right and bottom are the last pixels inside the panel, hence the - 1. A panel at x 10 with
    // width 390 ends at 399, which leaves a gap of 5 before its neighbour at 405.
    const int32_t r = x + static_cast<int32_t>(o->width) - 1;
    const int32_t b = y + static_cast<int32_t>(o->height) - 1;
    fillRoundedRect(s, x, y, r, b, 6, panelFill);
    frameRoundedRect(s, x, y, r, b, 6, 1, panelBorder);
    // The accent bar covers y + 5 to y + 19, so its middle is y + 12, the line on which the title
    // is centred.
    fillRect(s, x + 10, y + 5, x + 12, y + 19, accent);
    drawText(s, d->font, x + 18, y + 12, alignMiddleLeft, d->title, titleColor);
}

UiObject* panel(MemoryPool* pool, UiObject* root, int32_t x, int32_t y, int32_t w, int32_t h,
                const char* title, const FontModule* font) {
    PanelData d{};
    std::snprintf(d.title, sizeof d.title, "%s", title);
    d.font = font;
    return UiObject::createWith(pool, root, static_cast<float>(x), static_cast<float>(y), 0,
                                static_cast<float>(w), static_cast<float>(h), 0, nullptr,
                                renderPanel, nullptr, &d, sizeof d);
}

// A caption in the sheet's grey, for the notes that name each state.
UiObject* note(MemoryPool* pool, UiObject* parent, int32_t x, int32_t y, int32_t w,
               const char* text, const FontModule* font, int32_t alignment = 4) {
    UiObject* t = createTextBox(pool, parent, text, font, noteColor);
    t->x = static_cast<float>(x);
    t->y = static_cast<float>(y);
    t->width = static_cast<float>(w);
    t->height = 18;
    // Alignments 3, 4 and 5 are left, centre and right on the middle line, as the three text boxes
    // of buildTextInput show. The default 4 centres a caption over its widget; the value labels
    // pass 3 and the heading beside the menu passes 5.
    textBoxData(t)->alignment = alignment;
    return t;
}

// ---- events ---------------------------------------------------------------------------------

struct Driver {
    // The tree that receives the events. A Sheet starts with a null root here, so nothing may be
    // sent before buildSheet has created the tree and stored it.
    UiObject* root;
    void send(uint32_t type, float x, float y, float wheel = 0) {
        uiDispatch(root, UiEvent::cursor(type, x, y, wheel));
    }
    void move(float x, float y) { send(CursorMove, x, y); }
    void down(float x, float y) { send(CursorDown, x, y); }
    void up(float x, float y) { send(CursorUp, x, y); }
    void drag(float x, float y) { send(CursorDrag, x, y); }
    // The move comes first, so that the widget is under the cursor before it is pressed.
    // CursorClick goes out between the press and the release, and the whole sequence runs without
    // a frame in between; callers that need one call settle.
    void click(float x, float y) {
        move(x, y);
        down(x, y);
        send(CursorClick, x, y);
        up(x, y);
    }
    // Sends one StringInput event per byte, so the text should be ASCII: a multi-byte character
    // would arrive in pieces. The two-byte buffer lives for one turn of the loop, and a handler
    // that wants to keep the text has to copy it.
    void type(const char* text) {
        for (const char* p = text; *p; ++p) {
            const char one[2] = {*p, 0};
            uiDispatch(root, UiEvent::withPointer(StringInput, one));
        }
    }
    void key(int32_t code) { uiDispatch(root, UiEvent::withValue(KeyDown, code)); }
};

// For a widget inside the scroll area the result is in content coordinates; drawOverlays adds the
// area's own position before it moves the cursor there.
UiPoint centre(UiObject* o) {
    UiPoint p = o->absolutePosition();
    p.x += o->width / 2;
    p.y += o->height / 2;
    return p;
}

// ---- the file browser's host: the demo directory, listed in name order -----------------------

std::vector<std::string> listDemo(const char* path, bool directories) {
    std::vector<std::string> names;
    std::string p = path;
    // Accepts "demo" itself and paths below "demo/"; a name such as "demolition" matches neither
    // and gives an empty list.
    if (p != "demo" && p.rfind("demo/", 0) != 0) return names;
    std::error_code error;
    // substr(4) drops the word "demo" and keeps the rest, so "demo/bots" becomes demoRoot +
    // "/bots" and "demo" becomes demoRoot alone. With the error code a directory that cannot be
    // opened yields no entries instead of an exception.
    for (const auto& entry : fs::directory_iterator(demoRoot + p.substr(4), error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory(error) != directories) continue;
        // The code browser's patterns: names that contain "c" or "C".
        if (!directories && name.find_first_of("cC") == std::string::npos) continue;
        // In "demo/bots" this keeps hunter.c and the other sources, while readme.txt, which has no
        // c in its name, has been skipped above.
        names.push_back(name);
    }
    // directory_iterator promises no order. Sorting keeps the picture the same from run to run,
    // and drawBrowser relies on it when it presses "bots" as the first entry.
    std::sort(names.begin(), names.end());
    return names;
}

// Copies at most maximum names and returns how many were written. snprintf cuts a long name to fit
// its slot and always terminates it.
int32_t copyNames(const std::vector<std::string>& names, int32_t maximum,
                  char (*out)[fileBrowserNameSize]) {
    int32_t n = 0;
    for (const std::string& name : names) {
        if (n >= maximum) break;
        std::snprintf(out[n++], fileBrowserNameSize, "%s", name.c_str());
    }
    return n;
}

// Directories and files are counted by the first two functions and named by the last two. Each
// call lists the directory afresh, so a count and the names fetched after it agree as long as the
// directory stays unchanged. The lambdas capture nothing, which is why the path behind "demo" is
// kept in the global demoRoot.
const FileBrowserHost demoHost{
    [](const char* path, const char*) { return static_cast<int32_t>(listDemo(path, true).size()); },
    [](const char* path) { return static_cast<int32_t>(listDemo(path, false).size()); },
    [](const char* path, int32_t maximum, char (*out)[fileBrowserNameSize], const char*) {
        return copyNames(listDemo(path, true), maximum, out);
    },
    [](const char* path, int32_t maximum, char (*out)[fileBrowserNameSize]) {
        return copyNames(listDemo(path, false), maximum, out);
    },
};

// Sets demoRoot and fills the directory. On false a part of the tree may already exist, and the
// caller removes it. The process number in the name keeps two runs at the same time apart.
bool makeDemoDirectory() {
    std::error_code error;
    demoRoot = (fs::temp_directory_path(error) /
                ("ortivex-ui-demo-" + std::to_string(static_cast<long>(processId()))))
                   .string();
    // A process number can come round again, so whatever an earlier run left under this name is
    // cleared first.
    fs::remove_all(demoRoot, error);
    const char* directories[] = {"", "/bots", "/bots/old", "/maps"};
    for (const char* d : directories) {
        // create_directories also returns false for a directory that already exists, without
        // setting an error. The result counts as a failure only together with an error.
        if (!fs::create_directories(demoRoot + d, error) && error) return false;
    }
    const char* files[] = {"/arena.c",       "/notes.txt",   "/bots/hunter.c", "/bots/painter.c",
                           "/bots/spiral.c", "/bots/wall.c", "/bots/zigzag.c", "/bots/readme.txt"};
    for (const char* f : files) {
        // 25 is the length of the text including its newline; it must change along with the text.
        if (!writeWholeFile(demoRoot + f, "int main() { return 0; }\n", 25)) return false;
    }
    return true;
}

// ---- list rows ------------------------------------------------------------------------------

struct RankRow {
    const char* name;
    const char* author;
    int wins, battles;
};

// Kept in descending order of wins, because nothing sorts the rows: renderRankRow prints the index
// plus one as the rank. The list holds pointers into this array, which is static and so outlives
// it.
const RankRow rankRows[] = {
    {"hunter", "ada", 27, 30},  {"painter", "lin", 25, 30}, {"spiral", "kai", 22, 30},
    {"zigzag", "mo", 20, 30},   {"wall", "ida", 18, 30},    {"corner", "ben", 17, 30},
    {"sweeper", "eva", 15, 30}, {"dodger", "sam", 13, 30},  {"random", "joe", 11, 30},
    {"camper", "liv", 9, 30},   {"mirror", "tom", 8, 30},   {"chaser", "ana", 6, 30},
    {"runner", "ray", 5, 30},   {"turtle", "zoe", 3, 30},   {"idle", "max", 1, 30},
};

void renderRankRow(Surface& s, UiObject* row, uint32_t) {
    ListRowData* r = listRowData(row);
    // A row without an item draws nothing; without this check the item's fields would be read
    // through a null pointer.
    if (!r || !r->item) return;
    const RankRow* item = static_cast<const RankRow*>(r->item);
    // The font travels as the user pointer that buildSheet passes to createList. Passing something
    // else there would break this cast.
    const FontModule* font = static_cast<const FontModule*>(listData(r->list)->user);
    const UiPoint a = row->absolutePosition();
    // 18 is half of the row height of 36 that buildSheet sets, so the texts sit on the middle of
    // the row. The two numbers have to change together.
    const int32_t x = static_cast<int32_t>(a.x), y = static_cast<int32_t>(a.y) + 18;
    char text[48];
    std::snprintf(text, sizeof text, "%d.", r->index + 1);
    // The rank is aligned to the right at x + 38, so that the dots of "9." and "10." stand under
    // each other.
    drawText(s, font, x + 38, y, alignMiddleRight, text, noteColor);
    drawText(s, font, x + 50, y, alignMiddleLeft, item->name, 0xFFE0E0E0);
    drawText(s, font, x + 170, y, alignMiddleLeft, item->author, noteColor);
    std::snprintf(text, sizeof text, "%d / %d", item->wins, item->battles);
    drawText(s, font, x + 330, y, alignMiddleRight, text, 0xFFC0C0C0);
}

// The row gets nothing but its drawing function. What it shows is looked up at drawing time from
// the item attached to it.
int32_t makeRankRow(MemoryPool*, UiObject* row, void*) {
    row->render = renderRankRow;
    return 1;
}

// ---- value labels of the scroll bars --------------------------------------------------------

void showValue(UiObject* bar, UiEvent, void* label) {
    // Serves as the ValueChanged handler and is also called directly by barWithLabel for the first
    // text. label is the text box that was registered with the handler.
    char text[32];
    std::snprintf(text, sizeof text, "value %d", scrollBarData(bar)->value);
    setTextBoxText(static_cast<UiObject*>(label), text);
}

UiObject* barWithLabel(MemoryPool* pool, UiObject* parent, int32_t x, int32_t y, int32_t w,
                       int32_t style, int32_t value, const FontModule* font) {
    UiObject* bar = createScrollBar(pool, parent, x, y, w, 16, ScrollHorizontal, style);
    // Assigning the field raises no event by itself, so the label is filled by the direct call to
    // showValue below. reportedValue starts equal to value, so the two do not differ at the start.
    scrollBarData(bar)->value = value;
    scrollBarData(bar)->reportedValue = value;
    UiObject* label = note(pool, parent, x + w + 12, y - 1, 96, "", font, 3);
    bar->addHandler(ValueChanged, showValue, label);
    showValue(bar, UiEvent::of(ValueChanged), label);
    return bar;
}

// ---- the picture of the image boxes ---------------------------------------------------------

bool makePicture(MemoryPool* pool, Surface& t) {
    if (!t.create(pool, 96, 96)) return false;
    for (int32_t y = 0; y < 96; ++y) {
        for (int32_t x = 0; x < 96; ++x) {
            // Over 0 to 95 the parts stay within a byte: the first runs from 40 to 230, the second
            // from 70 to 165 and the third from 190 down to 95. A larger picture would need other
            // factors.
            t.row(y)[x] = makeColor(40 + x * 2, 70 + y, 190 - x, 255);
        }
    }
    fillCircle(t, 30, 30, 18, 0xFF30C0F0);
    frameRoundedRect(t, 44, 44, 90, 90, 20, 4, 0xFFF0F0F0);
    fillRect(t, 0, 0, 95, 3, 0xFF202020);
    return true;
}

// ---- one mini message box: its own tree and surface -----------------------------------------

struct MiniBox {
    // The box has its own surface and tree, so its coordinates start at 0, 0 whatever place
    // drawMessages later copies it to.
    Surface surface;
    UiObject* root = nullptr;
    UiObject* box = nullptr;
};

bool makeMiniBox(MemoryPool* pool, MiniBox& m, const FontModule* font, int32_t w, int32_t h) {
    if (!m.surface.create(pool, w, h)) return false;
    m.root = UiObject::create(pool, nullptr, 0, 0, 0, static_cast<float>(w), static_cast<float>(h));
    m.box = createMessageBox(pool, m.root, font);
    // Either pointer may be null when the pool runs out; the box's data is touched only after this
    // check.
    if (!m.root || !m.box) return false;
    MessageBoxData* d = messageBoxData(m.box);
    d->bandHeight = 56;
    return true;
}

void miniFrame(MiniBox& m, uint32_t t) {
    uiUpdatePass(m.root, t);
    // The surface is used again for each frame, so it is cleared between update and drawing;
    // otherwise the previous frame would remain under the new one.
    m.surface.fillRaw(0, 0, m.surface.width - 1, m.surface.height - 1, sheetBackground);
    uiRenderPass(m.surface, m.root, t);
}

// ---- the sheet ------------------------------------------------------------------------------

struct Sheet {
    // pool and font are borrowed from runUiDemo. Widgets in turn keep pointers to folder, picture,
    // smallPicture and mask, so a Sheet must stay where it is once buildSheet has run.
    MemoryPool* pool;
    const FontModule* font;
    // surface is the picture that gets written. scratch takes the frames that are drawn merely to
    // let time pass, so that no half-finished animation reaches the output.
    Surface surface, scratch, picture, smallPicture, mask;
    AlphaMap folder;
    UiObject* root = nullptr;
    Driver drive{nullptr};

    // Everything that the overlay steps touch again.
    UiObject* buttons[9] = {};
    UiObject* brackets[3] = {};
    UiObject* menu = nullptr;
    UiObject* hoverEdit = nullptr;
    UiObject* caretEdit = nullptr;  // the focused edit box whose caret shows
    UiObject* list = nullptr;
    UiObject* area = nullptr;
    UiObject* areaButton = nullptr;
    // A tree of its own: the frames of root neither update nor draw the browser, and drawBrowser
    // adds it to the picture last.
    UiObject* browserRoot = nullptr;
    UiObject* browser = nullptr;
    MiniBox messages[2];

    // Updates before drawing and gives both passes the same time step, so that the drawing shows
    // the state just reached.
    void frame(UiObject* tree, Surface& target, uint32_t t) {
        uiUpdatePass(tree, t);
        uiRenderPass(target, tree, t);
    }
    // Runs frames of the whole sheet into the scratch surface (animations and drags advance).
    void settle(int frames, uint32_t t = 16) {
        // The time that passes is frames times t: settle(3, 250) stands for 750 ms, while
        // settle(1) is a single step of 16 ms.
        for (int i = 0; i < frames; ++i) {
            scratch.fillRaw(0, 0, sheetWidth - 1, sheetHeight - 1, sheetBackground);
            frame(root, scratch, t);
        }
    }
    // A thumb taken at (x, y), dragged through each point in turn and let go at the last,
    // with a frame after every step.
    void dragThumb(float x, float y, std::initializer_list<UiPoint> through) {
        drive.move(x, y);
        drive.down(x, y);
        settle(1);
        for (const UiPoint& to : through) {
            drive.drag(to.x, to.y);
            settle(1);
            // Remembers the last point, so that the button is let go where the drag ended. With no
            // points at all the thumb is released where it was taken.
            x = to.x;
            y = to.y;
        }
        drive.up(x, y);
        settle(1);
    }
};

void buildButtons(Sheet& s, UiObject* p) {
    MemoryPool* pool = s.pool;
    const FontModule* f = s.font;
    const char* states[3] = {"idle", "cursor over", "pressed"};
    // These captions name states that the buttons do not have yet. drawOverlays brings about
    // "cursor over" and "pressed" in the second and third column after the whole sheet has been
    // drawn.
    for (int c = 0; c < 3; ++c) note(pool, p, 20 + c * 122, 30, 110, states[c], f);
    const char* texts[3] = {"Simulate", "Publish", ""};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Columns are 122 apart and buttons 110 wide, which gives x 20, 142 and 264 and gaps
            // of 12. The first row keeps the default style, the second is rounded and the third
            // passes no text and shows the folder icon instead.
            UiObject* b = createPushButton(pool, p, 20 + c * 122, 52 + r * 40, 110, 30,
                                           texts[r][0] ? texts[r] : nullptr, f);
            PushButtonData* d = pushButtonData(b);
            if (r == 1) d->style = ButtonRounded;
            if (r == 2) {
                d->icon = &s.folder;
                d->textColor = accent;
            }
            // Stored row by row: the middle button of the last row is index 7. drawOverlays counts
            // on this order when it picks a column.
            s.buttons[r * 3 + c] = b;
        }
    }
    for (int c = 0; c < 3; ++c) {
        UiObject* b = createBracketButton(pool, p, 110,
                                          c == 0   ? "Start"
                                          : c == 1 ? "Join"
                                                   : "Rank",
                                          f);
        b->x = static_cast<float>(20 + c * 122);
        b->y = 182;
        s.brackets[c] = b;
    }
}

// fields must have room for four entries. The first three become labelled fields, whose edit box
// has to be fetched through labelledFieldData; the fourth is the bare upper-case edit box.
// buildSheet makes the same distinction when it types into them.
void buildTextInput(Sheet& s, UiObject* p, UiObject** fields, UiObject** longEdit) {
    MemoryPool* pool = s.pool;
    const FontModule* f = s.font;
    const char* captions[3] = {"Name", "Author", "Key (digits)"};
    for (int i = 0; i < 3; ++i) {
        UiObject* field = createLabelledField(pool, p, captions[i], f);
        field->x = 15;
        field->y = static_cast<float>(30 + i * 31);
        field->width = 360;
        field->height = 26;
        fields[i] = field;
    }
    // Limits the third field to digits. buildSheet later types "12ab34x56" into it, so the sheet
    // shows what the filter makes of mixed input.
    std::snprintf(editBoxData(labelledFieldData(fields[2])->edit)->allowed, 128, "0123456789");
    *longEdit = createEditBox(pool, p, 15, 124, 360, 28, f);
    s.hoverEdit = createEditBox(pool, p, 15, 158, 170, 28, f);
    editBoxData(s.hoverEdit)->style = EditRounded;
    setEditText(s.hoverEdit, "cursor over it");
    UiObject* upper = createEditBox(pool, p, 195, 158, 180, 28, f);
    editBoxData(upper)->caseMode = EditUpperCase;
    editBoxData(upper)->style = EditRounded;
    fields[3] = upper;
    const char* aligned[3] = {"left", "centre", "right"};
    for (int i = 0; i < 3; ++i) {
        UiObject* t = createTextBox(pool, p, aligned[i], f, 0xFFC0C0C0);
        t->x = static_cast<float>(15 + i * 122);
        t->y = 194;
        t->width = 114;
        t->height = 24;
        TextBoxData* d = textBoxData(t);
        // Gives 3, 4 and 5, the left, centre and right positions on the middle line.
        d->alignment = 3 + i;
        d->background = 0xFF1E1E1E;
        d->border = 1;
        d->borderColor = 0xFF5A5A5A;
        d->borderStyle = i == 1 ? TextBoxRounded : TextBoxRectangle;
    }
}

void buildImages(Sheet& s, UiObject* p) {
    const char* names[5] = {"align 0", "align 4", "align 8", "masked", "small"};
    for (int i = 0; i < 5; ++i) {
        UiObject* box = createImageBox(s.pool, p, i == 4 ? &s.smallPicture : &s.picture);
        box->x = static_cast<float>(14 + i * 75);
        box->y = 28;
        box->width = 56;
        box->height = 48;
        ImageBoxData* d = imageBoxData(box);
        // The first box gets 0 and the third 8, as their captions say; the others, the masked and
        // the small one included, get 4.
        d->alignment = i == 0 ? 0 : i == 2 ? 8 : 4;
        if (i == 3) d->mask = &s.mask;
        // The caption is 80 wide and starts 12 to the left of the 56 wide box, so both have the
        // same middle: 2 + 40 and 14 + 28 are each 42.
        note(s.pool, p, 2 + i * 75, 76, 80, names[i], s.font);
    }
}

void printServerLog(UiObject* console) {
    const char* lines[] = {
        "server: listening on port 5000", "database: 14 programs loaded",
        "connection from 127.0.0.1",      "publish: hunter by ada",
        "build: hunter, 4211 bytes",      "scoring: 91 battles queued",
        "hunter beats painter 142:97",    "spiral beats wall 131:88",
        "table: 15 programs ranked",      "connection from 10.0.0.7",
        "sync: 15 records sent",          "zigzag beats corner 120:116",
        "table: scores decayed",
    };
    // Three rounds of 13 lines make 39, more than a console 188 pixels high can show at once, so
    // its older lines are out of view.
    for (int round = 0; round < 3; ++round) {
        for (const char* line : lines) consolePrint(console, line);
    }
}

// The console's Enter: the entered line is echoed with an answer.
void answerConsole(UiObject* console, UiEvent e, void*) {
    char line[128];
    // The echo is cut to 127 characters, the "> " included.
    std::snprintf(line, sizeof line, "> %s", e.text());
    consolePrint(console, line);
    consolePrint(console, "15 programs, 2 connections");
}

// Builds all widgets first, lets a few frames pass and then sends the events, since a press needs
// widgets that already have their place. Returns false when a message box or one of the main
// widgets could not be created. The order of the events matters too: the last one pressed keeps
// the keyboard, and the cursor ends away from the widgets.
bool buildSheet(Sheet& s) {
    MemoryPool* pool = s.pool;
    const FontModule* f = s.font;
    s.root = UiObject::create(pool, nullptr, 0, 0, 0, sheetWidth, sheetHeight);
    s.drive.root = s.root;
    UiObject* root = s.root;

    s.menu = createMenuBar(pool, root, f);
    for (const char* item : {"Home", "Battle", "Join", "Rank", "Server"}) {
        addMenuItem(s.menu, item, nullptr, nullptr);
    }
    note(pool, root, 640, 3, 550, "every state on this sheet made by real events", f, 5);

    // Row one: buttons, text input, scroll bars and image boxes.
    buildButtons(s, panel(pool, root, 10, 32, 390, 226, "Push and bracket buttons", f));
    UiObject* text = panel(pool, root, 405, 32, 390, 226, "Edit boxes, fields and text boxes", f);
    UiObject* fields[4];
    UiObject* longEdit = nullptr;
    buildTextInput(s, text, fields, &longEdit);
    UiObject* bars = panel(pool, root, 800, 32, 390, 122, "Scroll bars", f);
    UiObject* plain = barWithLabel(pool, bars, 15, 34, 200, ScrollBarPaging, 50, f);
    UiObject* paged = barWithLabel(pool, bars, 15, 62, 200, ScrollBarPaging, 10, f);
    UiObject* slider = barWithLabel(pool, bars, 15, 92, 200, ScrollBarSlider, 0, f);
    (void)plain;
    UiObject* vertical = createScrollBar(pool, bars, 335, 30, 16, 82, ScrollVertical, 0);
    scrollBarData(vertical)->value = 30;
    UiObject* vslider = createScrollBar(pool, bars, 362, 30, 16, 82, ScrollVertical, 1);
    scrollBarData(vslider)->value = 75;
    buildImages(s, panel(pool, root, 800, 160, 390, 98, "Image boxes", f));

    // Row two: a scroll area, the console and a list.
    UiObject* areaPanel = panel(pool, root, 10, 264, 390, 226, "Scroll area", f);
    s.area = createScrollArea(pool, areaPanel, 370, 188);
    // With an offset of 10, 28 in a panel of 390 x 226, the 370 x 188 area leaves a margin of 10
    // at the sides and the bottom. The console and the list use the same measures.
    s.area->x = 10;
    s.area->y = 28;
    ScrollAreaData* areaData = scrollAreaData(s.area);
    areaData->background = 0xFF1E1E1E;
    areaData->borderColor = 0xFF5A5A5A;
    // Thirty-two buttons in four columns and eight rows, spaced 120 by 40, make the content larger
    // than the view in both directions, so that both scroll bars have something to scroll.
    for (int i = 0; i < 32; ++i) {
        char label[16];
        std::snprintf(label, sizeof label, "Bot %d", i + 1);
        UiObject* b = createPushButton(pool, s.area, 12 + (i % 4) * 120, 12 + (i / 4) * 40, 110, 30,
                                       label, f);
        // Index 22 is "Bot 23", in the third column and sixth row, at content position 252, 212.
        // drawOverlays puts the cursor over it after both thumbs have been dragged to their ends.
        if (i == 22) s.areaButton = b;
    }
    // The content's far corner, so that the view scrolls by whole columns and rows.
    UiObject::create(pool, s.area, 484, 342, 0, 10, 10);
    UiObject* consolePanel = panel(pool, root, 405, 264, 390, 226, "Console", f);
    UiObject* console = createConsole(pool, consolePanel, 370, 188, f);
    console->x = 10;
    console->y = 28;
    UiObject* listPanel = panel(pool, root, 800, 264, 390, 226, "List", f);
    // The font goes along as the list's user pointer for renderRankRow, which turns it back into a
    // const pointer and merely reads it. The const_cast is there because of the parameter's type.
    s.list = createList(pool, listPanel, 10, 28, 370, 188, makeRankRow, const_cast<FontModule*>(f));
    listData(s.list)->rowHeight = 36;
    for (const RankRow& r : rankRows) listAddItem(s.list, const_cast<RankRow*>(&r));

    // Row three: two message boxes and the file browser.
    UiObject* messagePanel = panel(pool, root, 10, 496, 785, 294, "Message box", f);
    note(pool, messagePanel, 10, 30, 376, "with its button", f);
    note(pool, messagePanel, 399, 30, 376, "without a button (a notice)", f);
    for (MiniBox& m : s.messages) {
        if (!makeMiniBox(pool, m, f, 376, 238)) return false;
    }
    UiObject* browserPanel = panel(pool, root, 800, 496, 390, 294, "File browser", f);
    // This root has the size and origin of the sheet, so the browser can be placed in sheet
    // coordinates and drawn straight onto the final surface, inside the panel that is made for it
    // on the other tree.
    s.browserRoot = UiObject::create(pool, nullptr, 0, 0, 0, sheetWidth, sheetHeight);
    s.browser = createFileBrowser(pool, s.browserRoot, 810, 522, 370, 262, f, demoHost, "demo");
    if (!s.browser || !s.area || !console || !s.list) return false;
    (void)browserPanel;

    // Warm up: canvases, rows and the brackets' resting place.
    s.settle(3, 250);

    // The console: a server log, then the input line enabled and typed into.
    printServerLog(console);
    // The input line is switched on after the log has been printed, and one frame passes before
    // the click below, so that the console has been updated with it.
    consoleData(console)->inputEnabled = 1;
    s.settle(1);
    // The handler has to be in place before Enter is sent, or the entered line would get neither
    // echo nor answer.
    console->addHandler(Execute, answerConsole, nullptr);
    const UiPoint consoleCentre = centre(console);
    s.drive.click(consoleCentre.x, consoleCentre.y);
    s.drive.type("status");
    s.drive.key(KeyEnter);

    // The scroll bars: two pages forward on the second, the slider dragged to the right.
    UiPoint p = paged->absolutePosition();
    // On this 200 wide bar x + 180 lies in the track to the right of the thumb, which starts at
    // value 10. The press therefore turns a page instead of taking the thumb. A frame separates
    // the two presses.
    s.drive.click(p.x + 180, p.y + 8);
    s.settle(1);
    s.drive.click(p.x + 180, p.y + 8);
    p = slider->absolutePosition();
    // The slider starts at value 0, so its thumb is at the left end, under x + 8. The second point
    // lies 30 below the top of a bar that is 16 high, which shows that the thumb follows the
    // cursor even outside the bar.
    s.dragThumb(p.x + 8, p.y + 8, {{p.x + 60, p.y + 8}, {p.x + 170, p.y + 30}});

    // The scroll area: both thumbs dragged far past their ends, where they stop.
    UiObject* vbar = areaData->verticalBar;
    UiObject* hbar = areaData->horizontalBar;
    p = vbar->absolutePosition();
    s.dragThumb(p.x + 8, p.y + 8, {{p.x + 8, p.y + 900}});
    p = hbar->absolutePosition();
    s.dragThumb(p.x + 8, p.y + 8, {{p.x + 1500, p.y + 8}});

    // The list: three wheel notches down (two rows), the fourth program selected.
    p = s.list->absolutePosition();
    for (int i = 0; i < 3; ++i) s.drive.send(CursorWheel, p.x + 100, p.y + 100, -120);
    // Two rows of 36 have scrolled away, so y 70 in the list is 142 in its content. 142 / 36 gives
    // index 3, the fourth program, "zigzag".
    s.drive.click(p.x + 100, p.y + 70);
    s.settle(1);

    // Typing: each field is pressed and typed into; the long line last, so it keeps the caret.
    const char* typed[4] = {"hunter", "ada", "12ab34x56", "loud"};
    for (int i = 0; i < 4; ++i) {
        UiObject* target = i < 3 ? labelledFieldData(fields[i])->edit : fields[3];
        const UiPoint c = centre(target);
        s.drive.click(c.x + 60, c.y);
        s.drive.type(typed[i]);
    }
    // Kept for runUiDemo, which resets this box's caret timer just before the final frame.
    s.caretEdit = longEdit;
    const UiPoint c = centre(longEdit);
    s.drive.click(c.x, c.y);
    s.drive.type("A long line scrolls left to keep the caret in view");
    // The lowest panels end at y 789, so this point is outside them. Without the move the last
    // pressed edit box would be drawn as if the cursor were over it.
    s.drive.move(10, 790);
    s.settle(2);
    return true;
}

// The states that cannot stand side by side are drawn one after another, each over its own
// widget: the whole sheet first, then each hovered or pressed widget again.
void drawOverlays(Sheet& s) {
    Surface& out = s.surface;
    // Push buttons: the cursor over the middle column, a press on the right column.
    for (int r = 0; r < 3; ++r) {
        UiPoint c = centre(s.buttons[r * 3 + 1]);
        s.drive.move(c.x, c.y);
        // Draws this one widget again over the finished sheet. States set afterwards cannot change
        // it, because the whole sheet is not drawn onto this surface again.
        uiRenderPass(out, s.buttons[r * 3 + 1], 16);
        c = centre(s.buttons[r * 3 + 2]);
        s.drive.move(c.x, c.y);
        s.drive.down(c.x, c.y);
        uiRenderPass(out, s.buttons[r * 3 + 2], 16);
        // The button is let go 400 pixels away from the widget, and the cursor stays there, so
        // neither press nor hover carries over to the next overlay.
        s.drive.up(c.x + 400, c.y);
        s.drive.move(c.x + 400, c.y);
    }
    // Bracket buttons: the brackets glide in over the middle one; the right one is pressed.
    for (int i = 1; i < 3; ++i) {
        const UiPoint c = centre(s.brackets[i]);
        s.drive.move(c.x, c.y);
        // 80 passes of 16 ms let 1.28 seconds go by for the glide. They go to the scratch surface,
        // since the steps in between would leave their traces on the output; only the end position
        // is then drawn there.
        for (int k = 0; k < 80; ++k) uiRenderPass(s.scratch, s.brackets[i], 16);
        if (i == 2) s.drive.down(c.x, c.y);
        uiRenderPass(out, s.brackets[i], 16);
        s.drive.up(c.x + 400, c.y);
        s.drive.move(c.x + 400, c.y);
    }
    // The rounded edit box under the cursor: its border turns white.
    UiPoint c = centre(s.hoverEdit);
    s.drive.move(c.x, c.y);
    uiRenderPass(out, s.hoverEdit, 16);
    // The menu bar with its third item open under the cursor.
    MenuItem* join = menuBarData(s.menu)->items->next->next;
    s.drive.move(static_cast<float>(join->x + join->width / 2),
                 static_cast<float>(join->y + join->height / 2));
    uiRenderPass(out, s.menu, 16);
    // The list with the cursor over its fifth row.
    UiPoint l = s.list->absolutePosition();
    // y 150 divided by the row height of 36 gives 4, the fifth visible row. It differs from the
    // selected row, so both markings can be seen in one list.
    s.drive.move(l.x + 120, l.y + 150);
    uiRenderPass(out, s.list, 16);
    // A button inside the scroll area under the cursor, reached in content coordinates.
    c = centre(s.areaButton);
    const UiPoint a = s.area->absolutePosition();
    s.drive.move(a.x + c.x, a.y + c.y);
    uiRenderPass(out, s.area, 16);
}

void drawMessages(Sheet& s) {
    MiniBox& withButton = s.messages[0];
    showMessage(withButton.box, "Program stored on the server");
    // Twenty frames of 16 ms, 320 ms in all, let the box run before its button is looked up. The
    // button's place is read afterwards, because the cursor has to meet it where it is by then.
    for (int i = 0; i < 20; ++i) miniFrame(withButton, 16);
    UiObject* ok = messageBoxData(withButton.box)->okButton;
    const UiPoint c = centre(ok);
    uiDispatch(withButton.root, UiEvent::cursor(CursorMove, c.x, c.y));
    // The move changes the state but not the picture, so one more frame is needed to show the
    // button under the cursor.
    miniFrame(withButton, 16);
    MiniBox& notice = s.messages[1];
    showNotice(notice.box, "Connecting to the server ...");
    for (int i = 0; i < 20; ++i) miniFrame(notice, 16);
    const int32_t top = 496 + 52;
    for (int i = 0; i < 2; ++i) {
        // Gives 20 and 409, each 10 to the right of the note above it in sheet coordinates. The
        // top, 548, lies just below those notes, which end at 544.
        const int32_t left = 20 + i * 389;
        s.surface.copyRaw(s.messages[i].surface, left, top);
        // The frame runs one pixel outside the copied picture: the copy covers left to left + 375,
        // the frame stands at left - 1 and left + 376.
        frameRect(s.surface, left - 1, top - 1, left + 376, top + 238, 1, panelBorder);
    }
}

void drawBrowser(Sheet& s) {
    UiObject* b = s.browser;
    // The browser is shown, made modal and filled before the first event, since the presses below
    // need its entries to be listed.
    b->visible = 1;
    b->makeModal();
    refreshFileBrowser(b);
    // The sheet's own driver sends to s.root, which does not contain the browser, so this tree
    // needs another one.
    Driver d{s.browserRoot};
    // "bots" is the first entry: one press selects it, a second opens it.
    const float x = b->x + 150, firstEntry = b->y + fileBrowserListTop + 19;
    d.click(x, firstEntry);
    d.click(x, firstEntry);
    // With "bots" open, the second entry is pressed and the cursor then rests on the third. The
    // single drawing shows a selected entry and a hovered one together.
    d.click(x, firstEntry + fileBrowserEntryHeight);
    d.move(x, firstEntry + 2 * fileBrowserEntryHeight);
    uiRenderPass(s.surface, s.browserRoot, 16);
}

int runUiDemo(CliArgs& args) {
    std::string fontPath;
    if (!args.option("--font", fontPath)) fontPath = cliAssetPath("assets/gbk_18.qnf");
    if (args.bad || !args.positional(1, 1)) return cliUsageError("ui-demo");
    const std::string& out = args.words[0];
    PoolRegion region;
    FontModule font;
    // openFontPool returns 0 on success and otherwise the exit code to pass on. The region gets 96
    // MiB, from which the font, the surfaces and both widget trees are served.
    if (const int failed = openFontPool(fontPath, 96u << 20, region, font)) return failed;
    MemoryPool& pool = region.pool;
    if (!makeDemoDirectory()) {
        std::fprintf(stderr, "ortivex-cli: cannot make the demo directory %s\n", demoRoot.c_str());
        std::error_code error;
        // makeDemoDirectory may have stopped halfway, so the part it did create is removed here
        // too.
        fs::remove_all(demoRoot, error);
        return ExitUnreadable;
    }
    Sheet s;
    s.pool = &pool;
    s.font = &font;
    // The chain stops at the first failure, and ok then skips both building and drawing, so that
    // the cleanup below is reached in either case.
    bool ok = s.surface.create(&pool, sheetWidth, sheetHeight) &&
              s.scratch.create(&pool, sheetWidth, sheetHeight) && makePicture(&pool, s.picture) &&
              s.smallPicture.create(&pool, 32, 32) && s.mask.create(&pool, 96, 96) &&
              loadAlphaMap(&pool, folderIconData, sizeof folderIconData, s.folder);
    if (ok) {
        for (int32_t y = 0; y < 96; ++y) {
            for (int32_t x = 0; x < 96; ++x) {
                const int32_t dx = x - 48, dy = y - 48, d2 = dx * dx + dy * dy;
                // Opaque within a radius of 40 around 48, 48, half transparent up to 48 and empty
                // beyond. At x 90, y 48 the squared distance is 42 * 42 = 1764, between 1600 and
                // 2304, which gives the half transparent ring.
                s.mask.row(y)[x] = d2 < 40 * 40 ? 0xFFFFFFFF : d2 < 48 * 48 ? 0x80FFFFFF : 0;
            }
        }
        s.smallPicture.fillRaw(0, 0, 31, 31, 0xFF40B8E8);
        fillCircle(s.smallPicture, 16, 16, 10, 0xFF202020);
        // Comes after the picture, the mask and the icon are ready, because buildSheet hands out
        // pointers to them and already draws frames.
        ok = buildSheet(s);
    }
    if (ok) {
        s.surface.fillRaw(0, 0, sheetWidth - 1, sheetHeight - 1, sheetBackground);
        // One frame of the whole sheet with the caret in its visible half-period.
        editBoxData(s.caretEdit)->caretTimer = 0;
        uiUpdatePass(s.root, 250);
        uiRenderPass(s.surface, s.root, 250);
        // These three draw over the finished sheet, so they must follow the full frame above;
        // before it they would be painted over.
        drawOverlays(s);
        drawMessages(s);
        drawBrowser(s);
    }
    std::error_code error;
    // The browser reads the directory from disk up to its last drawing, so it may not go earlier.
    // Removing it before the checks below leaves nothing behind when the sheet or the PNG fails.
    fs::remove_all(demoRoot, error);
    if (!ok) {
        std::fprintf(stderr, "ortivex-cli: the widget sheet could not be built\n");
        return ExitUnreadable;
    }
    if (!pngw::writeSurface(out, s.surface)) return cliCannotWrite(out);
    return ExitOk;
}

CliRegistration uiDemo{"ui-demo", "ui-demo OUT.png [--font FILE]",
                       "Renders the widget sheet: every widget kind in its typical states.",
                       runUiDemo,
                       "options:\n"
                       "  --font FILE   the font module of the widgets (default\n"
                       "                assets/gbk_18.qnf beside the executable)\n"
                       "\n"
                       "Writes a 1200 x 800 PNG to OUT.png; prints nothing.\n"};

}  // namespace
