/*
 * Keeps the console's scroll-back and draws it. A message printed through printconsole goes whole
 * to stdout, then is cut to the screen's width, and its pieces enter one shared array at index 0,
 * so the newest line comes first and higher indexes are older. Both views read that array from
 * consolescroll: the full console shows a page of it, the short one a few recent lines picked by
 * age or by scroll offset.
 */
#include "console.h"
#include "command.h"
#include "engine/render/render.h"
#include "engine/world/world.h"

#include <climits>
#include <cstdio>

namespace
{
    // owns the line buffers, which are freed with the array at process end
    struct scrollback
    {
        growarray<consoleline> lines;
        ~scrollback()
        {
            for(consoleline &line : lines) delete[] line.text;
        }
    };
}

growarray<consoleline> &consolelines()
{
    // Built on the first call, so code that prints while other files' static objects are still
    // being set up already finds a working array.
    static scrollback store;
    return store.lines;
}

bool fullconsole = false;
int consolescroll = 0;

void addconsoleline(const char *text, bool continuation)
{
    growarray<consoleline> &lines = consolelines();
    char *buffer;
    if(lines.length() >= maxconsolelines)
    {
        // the scroll-back is full: the oldest line's buffer takes the new text
        buffer = lines.pop().text;
    }
    else
    {
        buffer = new char[fixedstringsize];
        buffer[0] = '\0';
    }
    consoleline line = {buffer, enginemillis};
    lines.insert(0, line);
    if(continuation)
    {
        copyfixed(buffer, COLOUR_GREEN);
        appendfixed(buffer, text);
    }
    else copyfixed(buffer, text);
}

// Cuts the text into pieces that fit the console's width, each embedded
// newline ending a piece, and adds them newest last.
static void addwrapped(const char *text)
{
    int width = screenwidth, height = screenheight;
    virtualscreensize(width, height);
    int limit = 3 * width - 64;
    const char *position = text;
    for(int piece = 0;; piece++)
    {
        int n = textfitcount(position, limit);
        if(n <= 0) break;
        const char *newline = static_cast<const char *>(memchr(position, '\n', size_t(n)));
        // The newline stays in the piece it ends: "ab\ncd" gives "ab\n" (n = 3), then "cd".
        // Without the + 1, a newline at the start of a piece would give n = 0 and the loop would
        // never move on.
        if(newline) n = int(newline - position) + 1;
        fixedstring part;
        memcpy(part, position, size_t(n));
        part[n] = '\0';
        addconsoleline(part, piece > 0);
        position += n;
    }
}

void printconsole(const char *format, ...)
{
    fixedstring text;
    va_list args;
    va_start(args, format);
    vformatfixed(text, format, args);
    va_end(args);
    fputs(text, stdout);
    fputc('\n', stdout);
    addwrapped(text);
}

void conskip(int n)
{
    // summed wide so that no argument can overflow the offset
    long long scroll = (long long)consolescroll + n;
    // Only the lower end is tied to the content. The offset may run past the oldest line; the two
    // views limit it when they read it.
    if(scroll < 0) scroll = 0;
    if(scroll > INT_MAX) scroll = INT_MAX;
    consolescroll = int(scroll);
}

static void conskipcommand(int *n)
{
    conskip(*n);
}
COMMANDNAMED("conskip", conskipcommand, "i");

void toggleconsole()
{
    fullconsole = !fullconsole;
}
COMMAND(toggleconsole, "");

void mapmsg(const char *title)
{
    strncpy(worldheader.title, title, maptitlesize);
    worldheader.title[maptitlesize - 1] = '\0';
}
COMMAND(mapmsg, "s");

int shortconsoleselection(int *chosen)
{
    growarray<consoleline> &lines = consolelines();
    int count = lines.length();
    int k = 0;
    for(int i = 0; i < count && k < shortconsolelines; i++)
    {
        bool shown;
        // Unscrolled, a line shows only while it is young enough. Scrolled, age no longer counts:
        // offset 5 starts at index 4, and the second test keeps the oldest lines showing however
        // far the offset runs.
        if(consolescroll == 0)
        {
            long long age = (long long)enginemillis - lines[i].time;
            shown = age < shortconsoleage;
        }
        else shown = i >= consolescroll - 1 || i >= count - shortconsolelines;
        if(shown) chosen[k++] = i;
    }
    return k;
}

int drawconsole(int w, int h)
{
    growarray<consoleline> &lines = consolelines();
    int count = lines.length();
    if(fullconsole)
    {
        int page = h / consolelineheight;
        int first = consolescroll;
        // The furthest start that still fills the page: 100 lines and a page of 20 give 80, so an
        // offset of 95 draws from 80.
        int last = count - page > 0 ? count - page : 0;
        if(first > last) first = last;
        shadedpanel(0, 0, 3 * w, consolelineheight * page + consolelineheight, true);
        for(int i = 0; i < page; i++)
        {
            int index = first + i;
            const char *text = index < count ? lines[index].text : "";
            drawstring(text, consolemargin, consolelineheight * page - consolemargin - consolelineheight * i, 255, 255, 255, 255);
        }
        return consolelineheight * page + consolelineheight;
    }
    int chosen[shortconsolelines];
    int k = shortconsoleselection(chosen);
    for(int i = 0; i < k; i++)
    {
        drawstring(lines[chosen[i]].text, consolemargin, consolelineheight * k - consolemargin - consolelineheight * i, 255, 255, 255, 255);
    }
    return consolelineheight * k + consolemargin;
}
