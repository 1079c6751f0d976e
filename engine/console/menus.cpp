// Text menus: the menu model, paging by 17 rows, the keys and the drawing.
#include "engine/console/menus.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "engine/net/client.h"
#include "command.h"
#include "engine/console/keymap.h"
#include "engine/render/render.h"
#include "engine/net/serverbrowser.h"
#include "engine/world/world.h"

growarray<menu> menus;
int currentmenu = -1;
growarray<int> menustack;

// Counts the changes to the rows of every menu (see menurowedits).
static unsigned long long rowedits = 0;

// Whatever menus remain when the process ends are released as by quit.
static struct menusteardown
{
    // Runs before the menus array is destroyed, since it is defined later in the same file;
    // freemenus on an already emptied array frees nothing.
    ~menusteardown() { freemenus(); }
} teardown;

namespace
{

enum
{
    rowheight = 64,
    arrowsize = 42
};

// Row texts are allocated in steps of rowtextstep bytes, so a row's storage
// always holds at least roomfor(length of its text) bytes, whatever shorter
// texts were written into it since: rewritemenuitem writes a new text in
// place whenever it fits that room.
const size_t rowtextstep = 32;

// Rounds up to whole steps with the terminator counted: length 31 gives 32 bytes, length 32 gives
// 64.
size_t roomfor(size_t length)
{
    return (length + rowtextstep) / rowtextstep * rowtextstep;
}

char *newrowtext(const char *text)
{
    size_t length = strlen(text);
    char *copy = new char[roomfor(length)];
    memcpy(copy, text, length + 1);
    return copy;
}

void freerow(menuentry &row)
{
    // A row without its own action shares one buffer for both pointers, so the action is freed
    // only when it differs from the text.
    if(row.action != row.text) delete[] row.action;
    delete[] row.text;
}

void emptymenu(menu &m)
{
    while(!m.items.empty())
    {
        menuentry row = m.items.pop();
        freerow(row);
    }
}

// A menu above the scoreboard stops the local player's movement.
void stopplayer()
{
    if(!localplayer) return;
    localplayer->jumping = 0;
    localplayer->move = localplayer->strafe = 0;
    localplayer->k_left = localplayer->k_right = localplayer->k_up = localplayer->k_down = 0;
}

// Leading decimal integer of a row (an optional sign, then digits), 0 when
// the row does not begin with one; a row beginning with white space has none.
long leadinginteger(const char *text)
{
    // strtol would skip leading white space and find a number behind it, hence the test first.
    if(isspace((unsigned char)text[0])) return 0;
    return strtol(text, nullptr, 10);
}

void drawscrollarrow(bool up, int x, int y, int size, float r, float g, float b)
{
    if(up) drawflattriangle(x, y + size, x + size / 2, y, x + size, y + size, r, g, b);
    else drawflattriangle(x, y, x + size / 2, y + size, x + size, y, r, g, b);
    extravertcount += 3;
}

}

void newmenu(const char *name)
{
    rowedits++;
    menu &m = menus.add();
    m.name = newstring(name ? name : "");
    m.selected = 0;
}

void menuitem(const char *text, const char *action)
{
    // Rows go to the menu created last, so a script must call newmenu before its menuitem calls.
    // An empty action makes the row's own text the script that choosing it runs.
    if(menus.empty()) return;
    rowedits++;
    menuentry &row = menus.last().items.add();
    row.text = newrowtext(text ? text : "");
    row.action = action && *action ? newstring(action) : row.text;
    row.display[0] = '\0';
}

void showmenu(const char *name)
{
    // The search starts behind the two built-in menus, so a script cannot open those by name. Of
    // several menus with one name the first is shown; an unknown name changes nothing.
    for(int i = firstscriptmenu; i < menus.length(); i++)
    {
        if(strcmp(menus[i].name, name ? name : "") == 0)
        {
            setcurrentmenu(i);
            return;
        }
    }
}

void setmenuitem(int m, int row, const char *text)
{
    if(!menus.inrange(m)) return;
    rowedits++;
    // Any row number but 0 simply appends, so callers must write rows in order, starting from 0.
    if(row == 0) emptymenu(menus[m]);
    menuentry &entry = menus[m].items.add();
    entry.text = newrowtext(text ? text : "");
    entry.action = entry.text;
    entry.display[0] = '\0';
}

void rewritemenuitem(int m, int row, const char *text)
{
    if(!menus.inrange(m) || row < 0) return;
    rowedits++;
    growarray<menuentry> &items = menus[m].items;
    if(!text) text = "";
    if(row >= items.length())
    {
        menuentry &entry = items.add();
        entry.text = newrowtext(text);
        entry.action = entry.text;
        entry.display[0] = '\0';
        return;
    }
    menuentry &entry = items[row];
    // Drops a separate action first, so that from here on text and action are one buffer and
    // replacing the text below replaces both.
    if(entry.action != entry.text)
    {
        delete[] entry.action;
        entry.action = entry.text;
    }
    if(strcmp(entry.text, text) == 0) return;
    // The room is judged from the present text, not from what was once allocated. A 40-character
    // text has 64 bytes; after 10 characters are written into it, it counts as 32, so a following
    // 35-character text gets a new buffer.
    size_t have = strlen(entry.text), length = strlen(text);
    if(length + 1 <= roomfor(have)) memcpy(entry.text, text, length + 1);
    else
    {
        delete[] entry.text;
        entry.text = entry.action = newrowtext(text);
    }
    entry.display[0] = '\0';
}

void trimmenuitems(int m, int count)
{
    if(!menus.inrange(m)) return;
    rowedits++;
    growarray<menuentry> &items = menus[m].items;
    while(items.length() > std::max(count, 0))
    {
        menuentry row = items.pop();
        freerow(row);
    }
}

void setcurrentmenu(int m)
{
    // The scoreboard never replaces a menu that is already shown. Passing -1 closes the current
    // one.
    if(m == scoreboardmenu && currentmenu >= 0) return;
    currentmenu = m;
    if(m > 0) stopplayer();
    if(m == serverbrowsermenu && menus.inrange(m)) menus[m].selected = 0;
}

void sortmenuitems(int start, int count)
{
    if(menus.empty()) return;
    rowedits++;
    growarray<menuentry> &items = menus[scoreboardmenu].items;
    if(start < 0 || count <= 0 || start >= items.length()) return;
    // Subtracting before comparing keeps start + count from overflowing and cuts the range at the
    // last row. Rows with equal numbers may end up in any order.
    count = std::min(count, items.length() - start);
    std::sort(items.begin() + start, items.begin() + start + count,
              [](const menuentry &a, const menuentry &b) { return leadinginteger(a.text) > leadinginteger(b.text); });
}

bool drawmenu(int w, int h)
{
    if(currentmenu < 0 || !menus.inrange(currentmenu))
    {
        // With no menu shown, the way back is forgotten. A chosen row's action that opens another
        // menu does so before the next draw, so the stack survives that step; an action that opens
        // none loses it here.
        menustack.shrink(0);
        return false;
    }
    if(currentmenu == serverbrowsermenu) rebuildserverlist();
    // a row's script may show another menu, add menus or add rows (moving
    // the menus or this menu's rows), so the menu is reached by its number
    // and each row by its index after every script
    int drawn = currentmenu;
    fixedstring title;
    if(drawn <= serverbrowsermenu) formatfixed(title, "%s", menus[drawn].name);
    else formatfixed(title, "[ %s menu ]", menus[drawn].name);
    int count = menus[drawn].items.length();
    int start = 0, shown = count, layoutrows = count;
    if(drawn != scoreboardmenu)
    {
        // The page is the one holding the selection: with 40 rows and row 35 selected, start is 34
        // and 6 rows are shown. The layout still reserves 17, so the panel keeps its height on a
        // short last page.
        start = (menus[drawn].selected / menupagerows) * menupagerows;
        shown = std::min(count - start, int(menupagerows));
        layoutrows = std::min(count, int(menupagerows));
    }
    int width = textpixelwidth(title);
    // Goes through every row, not just the visible page, so the panel's width stays the same while
    // paging; row scripts on hidden pages run at each draw too. Rows added by a script wait for
    // the next draw, as count is already fixed.
    for(int i = 0; i < count; i++)
    {
        menuentry &row = menus[drawn].items[i];
        copyfixed(row.display, row.text);
        if(drawn >= firstscriptmenu && row.text[0] == '^')
        {
            // evaluatescript runs its own copy of the text
            char *result = evaluatescript(row.text + 1, true);
            // The script may have removed this menu or row; drawing is then given up for this
            // frame. A null result leaves the row's own text on display, "^" included.
            if(!menus.inrange(drawn) || !menus[drawn].items.inrange(i))
            {
                delete[] result;
                return true;
            }
            if(result)
            {
                copyfixed(menus[drawn].items[i].display, result);
                delete[] result;
            }
        }
        width = std::max(width, textpixelwidth(menus[drawn].items[i].display));
    }
    menu &m = menus[drawn];
    int x = (3 * w - width) / 2;
    // Centred in a space three times w by h, with two row heights kept for the title: 4 rows and h
    // = 480 give (1440 - 384) / 2 = 528. Rows therefore start at y + 128.
    int y = (3 * h - (layoutrows + 2) * rowheight) / 2;
    int bottom = y + (layoutrows + 2) * rowheight;
    shadedpanel(x - 64, y - 32, x + width + 64, bottom + 32, true);
    drawstring(title, x, y, 255, 255, 255, 255);
    if(drawn != scoreboardmenu)
    {
        if(start > 0) drawscrollarrow(true, x + width + 11, y - 21, arrowsize, 1, 1, 1);
        if(start + menupagerows < count) drawscrollarrow(false, x + width + 11, bottom - 32, arrowsize, 1, 1, 1);
        int r = m.selected - start;
        shadedpanel(x - 32, y + 128 + r * rowheight, x + width + 32, y + 128 + r * rowheight + 72, false);
    }
    for(int i = 0; i < shown; i++) drawstring(m.items[start + i].display, x, y + 128 + i * rowheight, 255, 255, 255, 255);
    return true;
}

bool handlemenukey(int code, bool isdown)
{
    // Menu 0 takes no keys, so they still reach their bindings while the scoreboard shows. Any
    // other shown menu takes all key events, known or not.
    if(currentmenu <= 0 || !menus.inrange(currentmenu)) return false;
    menu &m = menus[currentmenu];
    if(isdown)
    {
        if(code == KEY_ESCAPE || code == -3)
        {
            currentmenu = -1;
            if(!menustack.empty())
            {
                currentmenu = menustack.pop();
                if(currentmenu > 0) stopplayer();
                if(currentmenu == serverbrowsermenu && menus.inrange(currentmenu)) menus[currentmenu].selected = 0;
            }
            return true;
        }
        int n = m.items.length();
        int s = m.selected;
        if(code == KEY_UP || code == -4) s--;
        else if(code == KEY_DOWN || code == -5) s++;
        else if(code == KEY_PAGEUP) s -= menupagerows;
        else if(code == KEY_PAGEDOWN)
        {
            // With 40 rows, row 5 goes to 22; row 30 has no row 17 further on but is not on the
            // last page, so it goes to 39; row 36 is on the last page, so it goes to 53 and wraps
            // to 0 below.
            if(s + menupagerows < n) s += menupagerows;
            else if(s / menupagerows != (n - 1) / menupagerows) s = n - 1;
            else s += menupagerows;
        }
        if(n == 0) s = 0;
        else if(s < 0) s = n - 1;
        else if(s >= n) s = 0;
        m.selected = s;
        return true;
    }
    // A row is chosen when the key is released; the press only passed through the branch above.
    if(code == KEY_RETURN || code == -1 || code == -2)
    {
        if(m.items.empty()) return true;
        // The selection may be out of date if rows were removed since it was set.
        int chosen = std::min(std::max(m.selected, 0), m.items.length() - 1);
        if(currentmenu == serverbrowsermenu && chosen < serverentrycount())
        {
            fixedstring name;
            copyfixed(name, serverentryat(chosen).name);
            connectserver(name);
        }
        int shownmenu = currentmenu;
        // Pushed before the action runs, so that Escape in a menu opened by the action comes back
        // here.
        menustack.add(currentmenu);
        currentmenu = -1;
        if(shownmenu != serverbrowsermenu)
        {
            // the action may change the menus; run a copy
            char *action = newstring(menus[shownmenu].items[chosen].action);
            runscript(action);
            delete[] action;
        }
    }
    return true;
}

void freemenus()
{
    rowedits++;
    while(!menus.empty())
    {
        menu m = menus.pop();
        // currentmenu is left as it is; with no menus its number fails the range tests in drawmenu
        // and handlemenukey.
        delete[] m.name;
        emptymenu(m);
    }
}

unsigned long long menurowedits()
{
    return rowedits;
}

int menuitemcount(int m)
{
    return menus.inrange(m) ? menus[m].items.length() : 0;
}

const char *menuitemtext(int m, int row)
{
    if(!menus.inrange(m) || !menus[m].items.inrange(row)) return "";
    // Points into the row itself, so it is good only until that row is rewritten or removed.
    return menus[m].items[row].text;
}

COMMAND(menuitem, "ss");
COMMAND(showmenu, "s");
COMMAND(newmenu, "s");
