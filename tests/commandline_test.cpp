// The command line: editing keys, history, Tab completion of identifiers and
// of file names from a folder, and what Return does with the line.
#include <gtest/gtest.h>

#include <SDL.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "command.h"
#include "engine/console/commandline.h"
#include "console.h"
#include "igame.h"
#include "engine/platform/platform.h"
#include "engine/world/world.h"
#include "support/nullgame.h"

namespace
{

// Collects the chat lines the command line hands to the game.
struct chatcom : nullclientcom
{
    std::vector<std::string> said;
    void sendchat(const char *text) override { said.push_back(text); }
};
chatcom chat;

int counted = 0;
void countcall() { counted++; }

void press(int code, int cooked = 0) { handlekey(code, true, cooked); }
void release(int code) { handlekey(code, false, 0); }
void type(const char *text)
{
    for(const char *c = text; *c; c++) press(*c, (unsigned char)*c);
}
// Opens the line with the text, presses Return and lets it go.
void enter(const char *text)
{
    saycommand(text);
    press(KEY_RETURN);
    release(KEY_RETURN);
}
const char *latest() { return consolelines().empty() ? "" : consolelines()[0].text; }

class CommandLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gamecom = &chat;
        chat.said.clear();
        counted = 0;
        overridemode = false;
        registercommand("countcall", countcall, "");
        saycommand("");
        resetcompletion();
    }
    void TearDown() override
    {
        saycommand(nullptr);
        gamecom = nullptr;
        overridemode = false;
    }
};

enum { LEFT = KEY_LEFT, RIGHT = KEY_RIGHT, BACK = KEY_BACKSPACE, DEL = KEY_DELETE };

TEST_F(CommandLineTest, EditingSequences)
{
    struct key { int code, cooked; };
    struct { const char *start; std::vector<key> keys; const char *line; int cursor; } cases[] = {
        {"abc", {{LEFT, 0}, {LEFT, 0}, {'X', 'X'}}, "aXbc", 2},
        {"abc", {{BACK, 0}}, "ab", -1},
        {"ab", {{LEFT, 0}, {BACK, 0}}, "b", 0},
        {"abc", {{LEFT, 0}, {LEFT, 0}, {LEFT, 0}, {BACK, 0}}, "abc", 0},    // Backspace at the start
        {"abc", {{LEFT, 0}, {DEL, 0}}, "ab", -1},
        {"abc", {{LEFT, 0}, {LEFT, 0}, {DEL, 0}}, "ac", 1},
        {"abc", {{DEL, 0}}, "abc", -1},                                       // Delete at the end
        {"", {{LEFT, 0}}, "", -1},
        {"", {{BACK, 0}, {RIGHT, 0}}, "", -1},
        {"abc", {{LEFT, 0}, {RIGHT, 0}}, "abc", -1},
        {"ab", {{LEFT, 0}, {LEFT, 0}, {RIGHT, 0}}, "ab", 1},
        {"ab", {{LEFT, 0}, {LEFT, 0}, {LEFT, 0}}, "ab", 0},
        {"a", {{KEY_ESCAPE, 0}, {'q', 0}}, "a", -1},                          // keys without a character
        {"a", {{'x', 0x178}}, "ax", -1},                                      // the low byte is typed
        {"a", {{'x', 0x100}}, "a", -1},                                       // a low byte of 0 is not
    };
    for(auto &c : cases)
    {
        saycommand(c.start);
        for(key k : c.keys) press(k.code, k.cooked);
        EXPECT_STREQ(commandline, c.line) << "from " << c.start;
        EXPECT_EQ(commandpos, c.cursor) << "from " << c.start;
    }
}

TEST_F(CommandLineTest, AFullLineTakesNoMore)
{
    std::string full(259, 'f');
    saycommand(full.c_str());
    type("zz");
    EXPECT_EQ(std::string(commandline), full);
    press(LEFT);
    type("y");
    EXPECT_EQ(std::string(commandline), full);
}

TEST_F(CommandLineTest, OpeningAndClosing)
{
    runscript("saycommand say hello   there");
    EXPECT_TRUE(commandopen);
    EXPECT_STREQ(currentcommandline(), "say hello there");
    press(KEY_ESCAPE);
    EXPECT_TRUE(commandopen);     // Escape closes on release
    release(KEY_ESCAPE);
    EXPECT_FALSE(commandopen);
    EXPECT_EQ(currentcommandline(), nullptr);
    EXPECT_STREQ(commandline, "");
    runscript("saycommand");
    EXPECT_TRUE(commandopen);
    EXPECT_STREQ(commandline, "");
}

TEST_F(CommandLineTest, ReturnRunsScriptOrSendsChat)
{
    enter("/countcall; countcall");
    EXPECT_EQ(counted, 2);
    EXPECT_FALSE(commandopen);
    enter("hello all");
    ASSERT_EQ(chat.said.size(), 1u);
    EXPECT_EQ(chat.said[0], "hello all");
    EXPECT_EQ(counted, 2);
    saycommand("/countcall");
    release(KEY_KEYPADENTER);
    EXPECT_EQ(counted, 3);
    EXPECT_FALSE(commandopen);
}

// Opening turns on the translated characters and, outside edit mode, key
// repeat; closing turns both off, leaving edit mode's key repeat alone.
TEST_F(CommandLineTest, CharacterAndKeyRepeatFollowTheLine)
{
    int delay = 0, interval = 0;
    saycommand(nullptr);
    EXPECT_EQ(SDL_EnableUNICODE(-1), 0);
    saycommand("x");
    EXPECT_EQ(SDL_EnableUNICODE(-1), 1);
    SDL_GetKeyRepeat(&delay, &interval);
    EXPECT_EQ(delay, 500);
    EXPECT_EQ(interval, 30);
    editactive = true;
    release(KEY_ESCAPE);
    editactive = false;
    EXPECT_EQ(SDL_EnableUNICODE(-1), 0);
    SDL_GetKeyRepeat(&delay, &interval);
    EXPECT_EQ(delay, 500) << "edit mode keeps its key repeat";
    saycommand("y");
    saycommand(nullptr);
    SDL_GetKeyRepeat(&delay, &interval);
    EXPECT_EQ(delay, 0);
}

TEST_F(CommandLineTest, TheLineRunsFromACopy)
{
    // the script rewrites the command line while it runs; the rest of the
    // line must still be the text that was entered
    setalias("afterwards", newstring(""));
    enter("/saycommand replaced by the script; alias afterwards done");
    EXPECT_STREQ(aliasvalue("afterwards"), "done");
}

TEST_F(CommandLineTest, HistoryRecall)
{
    int before = historylines.length();
    enter("");
    EXPECT_EQ(historylines.length(), before);    // an empty line adds nothing
    enter("/countcall");
    enter("/countcall");
    EXPECT_EQ(historylines.length(), before + 1);    // the same line twice is kept once
    enter("second");
    saycommand("");
    press(KEY_UP);
    EXPECT_STREQ(commandline, "second");
    press(KEY_UP);
    EXPECT_STREQ(commandline, "/countcall");
    press(KEY_DOWN);
    EXPECT_STREQ(commandline, "/countcall");     // Down after Up shows the same entry again
    press(KEY_DOWN);
    EXPECT_STREQ(commandline, "second");
    press(KEY_DOWN);
    EXPECT_STREQ(commandline, "second");         // past the newest nothing changes
    // a cursor inside a long line ends up at the end of a shorter recalled one
    saycommand("a much longer line than the last");
    press(LEFT);
    press(LEFT);
    press(KEY_UP);
    EXPECT_STREQ(commandline, "second");
    EXPECT_EQ(commandpos, -1);
}

TEST_F(CommandLineTest, HistoryCommand)
{
    enter("/countcall");
    enter("chat text");
    counted = 0;
    runscript("history 1");
    EXPECT_EQ(counted, 1);
    runscript("history 0");     // chat lines are rerun as script
    EXPECT_STREQ(latest(), "unknown command: chat");
    runscript("history 999");
    runscript("history -1");
    EXPECT_EQ(counted, 1);
    // the line reruns itself once: the history command inside the rerun
    // does nothing, so this ends
    enter("/countcall; history 0");
    EXPECT_EQ(counted, 3);
    runscript("history 0");
    EXPECT_EQ(counted, 4);
}

// A temporary folder with a few files to complete from.
class CompletionTest : public CommandLineTest
{
protected:
    char folder[64] = "/tmp/morvelt-completeXXXXXX";
    void SetUp() override
    {
        CommandLineTest::SetUp();
        ASSERT_NE(mkdtemp(folder), nullptr);
        for(const char *name : {"beta.ogz", "alpha.ogz", "apple.ogz", "ab.ogz", "avocado.txt", "noext"})
        {
            std::string path = std::string(folder) + "/" + name;
            FILE *file = fopen(path.c_str(), "w");
            ASSERT_NE(file, nullptr);
            fclose(file);
        }
    }
    void TearDown() override
    {
        std::string command = std::string("rm -rf ") + folder;
        ASSERT_EQ(system(command.c_str()), 0);
        CommandLineTest::TearDown();
    }
    std::string tabs(const char *line, int presses)
    {
        saycommand(line);
        resetcompletion();     // opening the line does not end a run of Tabs
        for(int i = 0; i < presses; i++) press(KEY_TAB);
        return commandline;
    }
};

TEST_F(CompletionTest, FileNamesInByteOrderAndStartingOver)
{
    std::string withslash = std::string(folder) + "//";
    complete("map", withslash.c_str(), "ogz");
    saycommand("map a");
    const char *expected[] = {"/map ab", "/map alpha", "/map apple", "/map apple", "/map ab", "/map alpha"};
    for(const char *e : expected)
    {
        press(KEY_TAB);
        EXPECT_STREQ(commandline, e);
    }
    EXPECT_EQ(commandpos, -1);
    // typing ends the run: the new prefix counts
    type("p");
    press(KEY_TAB);
    EXPECT_STREQ(commandline, "/map alphap");
    press(BACK);
    press(BACK);
    press(KEY_TAB);
    EXPECT_STREQ(commandline, "/map alpha");
}

TEST_F(CompletionTest, AnyExtensionKeepsNamesWhole)
{
    complete("list", folder, "*");
    EXPECT_EQ(tabs("/list av", 1), "/list avocado.txt");
    EXPECT_EQ(tabs("/list n", 1), "/list noext");
    complete("list2", folder, "");
    EXPECT_EQ(tabs("/list2 b", 1), "/list2 beta.ogz");
}

TEST_F(CompletionTest, SharedRecordsAndClearing)
{
    complete("load", folder, "ogz");
    complete("save", (std::string(folder) + "/").c_str(), "ogz");
    EXPECT_EQ(*commandcompletions.find("load"), *commandcompletions.find("save"));
    complete("load", "", "");
    EXPECT_EQ(*commandcompletions.find("load"), nullptr);
    EXPECT_EQ(tabs("/save b", 1), "/save beta");
    // without a record the word after the blank is not a file name
    EXPECT_EQ(tabs("/load b", 1), "/load b");
}

TEST_F(CompletionTest, IdentifierNames)
{
    registercommand("zzqtwo", countcall, "");
    registercommand("zzqone", countcall, "");
    EXPECT_EQ(tabs("", 1), "/");
    EXPECT_EQ(tabs("zzq", 1), "/zzqone");     // a '/' is put in front
    EXPECT_EQ(tabs("/zzq", 2), "/zzqtwo");
    EXPECT_EQ(tabs("/zzq", 3), "/zzqtwo");
    EXPECT_EQ(tabs("/zzq", 4), "/zzqone");
}

TEST_F(CompletionTest, APrefixLongerThanTheRunsStartKeepsALength)
{
    // a run begun on "/~" goes on with a recalled "/map a": the kept
    // prefix is longer than the line the run began on
    complete("map", folder, "ogz");
    fixedstring line = "/~";
    completefilename(line);
    copyfixed(line, "/map a");
    completefilename(line);
    EXPECT_STREQ(line, "/map ab");
}

TEST_F(CompletionTest, UnreadableFolderAndOverride)
{
    complete("bad", "/nonexistent/folder/for/sure", "ogz");
    EXPECT_EQ(tabs("/bad x", 1), "/bad x");
    EXPECT_STREQ(latest(), "unable to read base folder for map autocomplete");
    overridemode = true;
    runscript("complete other x y");
    EXPECT_STREQ(latest(), "cannot override complete other");
    EXPECT_EQ(commandcompletions.find("other"), nullptr);
}

TEST_F(CompletionTest, FolderListingByPattern)
{
    std::vector<std::string> names;
    auto collect = [](const char *name, void *context) {
        static_cast<std::vector<std::string> *>(context)->push_back(name);
    };
    ASSERT_TRUE(listfolder((std::string(folder) + "/*.ogz").c_str(), collect, &names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ab.ogz", "alpha.ogz", "apple.ogz", "beta.ogz"}));
    names.clear();
    ASSERT_TRUE(listfolder((std::string(folder) + "/*.*").c_str(), collect, &names));
    EXPECT_EQ(names.size(), 6u);     // "noext" too, and no "." or ".."
    EXPECT_FALSE(listfolder("/nonexistent/folder/*.*", collect, &names));
}

TEST_F(CommandLineTest, PasteWithoutADisplayAppendsNothing)
{
    const char *display = getenv("DISPLAY");
    std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    EXPECT_EQ(clipboardtext(), nullptr);
    saycommand("abc");
    SDL_SetModState(KMOD_LCTRL);
    press(KEY_V, 'v');
    SDL_SetModState(KMOD_NONE);
    EXPECT_STREQ(commandline, "abc");
    if(display) setenv("DISPLAY", saved.c_str(), 1);
}

// A virtual X display of our own and a window on it that owns the
// CLIPBOARD selection and hands out a text, as any program copying would.
class clipboardowner
{
public:
    pid_t server = -1;
    std::string display;
    Display *connection = nullptr;
    Window window = 0;
    std::thread serving;
    std::atomic<bool> stop{false};

    bool start(const char *text)
    {
        int fds[2];
        if(pipe(fds) != 0) return false;
        server = fork();
        if(server == 0)
        {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char number[16] = "";
        pollfd wait = {fds[0], POLLIN, 0};
        ssize_t got = poll(&wait, 1, 10000) > 0 ? read(fds[0], number, sizeof(number) - 1) : -1;
        close(fds[0]);
        if(got <= 0) return false;
        number[got] = '\0';
        display = std::string(":") + std::to_string(atoi(number));
        connection = XOpenDisplay(display.c_str());
        if(!connection) return false;
        window = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 1, 1, 0, 0, 0);
        Atom clipboard = XInternAtom(connection, "CLIPBOARD", False);
        XSetSelectionOwner(connection, clipboard, window, CurrentTime);
        XSync(connection, False);
        std::string copied = text;
        serving = std::thread([this, copied] { serve(copied); });
        return true;
    }

    void serve(const std::string &text)
    {
        Atom utf8 = XInternAtom(connection, "UTF8_STRING", False);
        while(!stop)
        {
            while(XPending(connection))
            {
                XEvent event;
                XNextEvent(connection, &event);
                if(event.type != SelectionRequest) continue;
                XSelectionRequestEvent &request = event.xselectionrequest;
                XEvent reply = {};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = request.requestor;
                reply.xselection.selection = request.selection;
                reply.xselection.target = request.target;
                reply.xselection.time = request.time;
                reply.xselection.property = None;
                if(request.target == utf8)
                {
                    XChangeProperty(connection, request.requestor, request.property, utf8, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char *>(text.data()), int(text.size()));
                    reply.xselection.property = request.property;
                }
                XSendEvent(connection, request.requestor, False, 0, &reply);
                XFlush(connection);
            }
            pollfd wait = {ConnectionNumber(connection), POLLIN, 0};
            poll(&wait, 1, 20);
        }
    }

    ~clipboardowner()
    {
        stop = true;
        if(serving.joinable()) serving.join();
        if(connection) XCloseDisplay(connection);
        if(server > 0)
        {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }
};

TEST_F(CommandLineTest, ControlVPastesTheClipboardText)
{
    clipboardowner owner;
    if(!owner.start("pasted; text")) GTEST_SKIP() << "no virtual X display (Xvfb) to hold a clipboard";
    const char *display = getenv("DISPLAY");
    std::string saved = display ? display : "";
    setenv("DISPLAY", owner.display.c_str(), 1);
    saycommand("/echo ");
    press(LEFT);
    SDL_SetModState(KMOD_RCTRL);
    press(KEY_V, 'v');
    SDL_SetModState(KMOD_NONE);
    EXPECT_STREQ(commandline, "/echo pasted; text");
    EXPECT_EQ(commandpos, 5);      // the cursor stays where it was
    // pasted text is cut at the line's limit
    std::string almostfull(250, 'a');
    saycommand(almostfull.c_str());
    pasteclipboard();
    EXPECT_EQ(std::string(commandline), almostfull + "pasted; t");
    if(display) setenv("DISPLAY", saved.c_str(), 1);
    else unsetenv("DISPLAY");
}

}
