// The control-flow command objects: "if", "loop", "while", "echo" and
// "sleep" with its queue. Their blocks are ordinary words of the statement,
// run afresh each time they are needed.
#include "engine/script/commandinternal.h"
#include "console.h"

#include <cstdio>

growarray<sleepentry> sleepqueue;

// if condition then-block else-block: only the condition's first character
// counts, '0' meaning false; the chosen block's result is the statement's.
void cmd_if::run(const identargs &args)
{
    const char *block = args.words[0][0] == '0' ? args.words[2] : args.words[1];
    char *result = executescript(block, true);
    delete[] commandresult;
    commandresult = result;
}

// The parsed form of a text that a loop runs again and again, or null when
// it is to be read afresh at every pass.
static scriptprogram *loopprogram(const char *text)
{
    return reuseparsedscripts ? compilescript(text) : nullptr;
}

// Runs a loop's text: from its parsed form when it has one.
static int runlooptext(const scriptprogram *program, const char *text)
{
    return program ? runprogramint(*program) : runstablescript(text);
}

// loop name count body: the body runs count times with the alias set to
// 0 .. count - 1; the count is read once, before the first pass.
void cmd_loop::run(const identargs &args)
{
    const char *name = args.words[0];
    int count = scriptinteger(args.words[1]);
    if(count <= 0) return;
    scriptprogram *body = count > 1 ? loopprogram(args.words[2]) : nullptr;
    for(int i = 0; i < count; i++)
    {
        if(!countscriptstep()) break;
        char number[16];
        setaliascopy(name, number, writedecimal(number, i));
        runlooptext(body, args.words[2]);
    }
    delete body;
}

// while condition body: runs the body as long as the condition gives a
// non-zero number; no result counts as 0.
void cmd_while::run(const identargs &args)
{
    scriptprogram *condition = loopprogram(args.words[0]);
    scriptprogram *body = nullptr;
    bool bodyparsed = false;
    while(countscriptstep() && runlooptext(condition, args.words[0]) != 0)
    {
        if(scriptabandoned()) break;
        if(!bodyparsed)
        {
            body = loopprogram(args.words[1]);
            bodyparsed = true;
        }
        runlooptext(body, args.words[1]);
    }
    delete condition;
    delete body;
}

void cmd_echo::run(const identargs &args)
{
    printconsole("\f1%s", args.text ? args.text : "");
}

// sleep delay text: queues a copy of the text, due at the engine clock plus
// the delay (plain decimal); nothing is run now.
void cmd_sleep::run(const identargs &args)
{
    int delay = decimalinteger(args.words[0]);
    sleepentry entry;
    entry.due = int(unsigned(enginemillis) + unsigned(delay));
    entry.text = newstring(args.words[1]);
    sleepqueue.add(entry);
}

void clearsleepqueue()
{
    for(int i = 0; i < sleepqueue.length(); i++) delete[] sleepqueue[i].text;
    sleepqueue.shrink(0);
}
