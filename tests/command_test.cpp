// The identifier table: static registration across source files, records of
// different classes in one table, replacement, aliases, override marks and
// teardown.
#include "commandtestsupport.h"

// The script component, the console and the scanner register these from
// their own source files' static initialisation; finding them here shows that
// those objects were linked in and their registrations ran.
TEST(IdentifierTable, FindsCommandsRegisteredInOtherSourceFiles)
{
    const struct { const char *name; identkind kind; const char *signature; } registered[] = {
        {"alias", IDENT_COMMAND, "ss"},   {"if", IDENT_COMMANDOBJECT, "sss"}, {"loop", IDENT_COMMANDOBJECT, "sss"},
        {"while", IDENT_COMMANDOBJECT, "ss"}, {"echo", IDENT_COMMANDOBJECT, "C"}, {"exec", IDENT_COMMAND, "s"},
        {"onrelease", IDENT_COMMAND, "Ds"}, {"concatword", IDENT_COMMAND, "V"}, {"+", IDENT_COMMAND, "ii"},
        {"strcmp", IDENT_COMMAND, "ss"}, {"conskip", IDENT_COMMAND, "i"}, {"sleep", IDENT_COMMANDOBJECT, "ss"},
    };
    for(auto &r : registered)
    {
        tident<void> *id = findident(r.name);
        ASSERT_NE(id, nullptr) << r.name;
        EXPECT_EQ(id->kind, r.kind) << r.name;
        EXPECT_STREQ(id->signature, r.signature) << r.name;
    }
    tident<void> *numargsrecord = findident("numargs");
    ASSERT_NE(numargsrecord, nullptr);
    EXPECT_EQ(numargsrecord->kind, IDENT_VARIABLE);
    EXPECT_EQ(numargsrecord->storage, &numargs);
    EXPECT_EQ(numargsrecord->maxval, 25);
    EXPECT_TRUE(identifierexists("numargs"));
    EXPECT_STREQ(aliasvalue("numargs"), "");
    EXPECT_FALSE(identifierexists("no such name"));
}

static void firstcommand() {}
static int replacedstorage = 0;

TEST(IdentifierTable, LaterRegistrationReplacesRecord)
{
    static const char firstname[] = "replaced";
    static const char secondname[] = "replaced";
    registercommand(firstname, firstcommand, "");
    replacedstorage = registervariable(secondname, 1, 6, 9, &replacedstorage);
    tident<void> *id = findident("replaced");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->kind, IDENT_VARIABLE);
    EXPECT_EQ(replacedstorage, 6);
    EXPECT_EQ(runtext("replaced").output, "replaced = 6\n");
    // one node, still keyed by the first registration's text
    int nodes = 0;
    identtable->enumerate([&](const char *key, tident<void> &) {
        if(!strcmp(key, "replaced"))
        {
            nodes++;
            EXPECT_EQ(key, firstname);
        }
    });
    EXPECT_EQ(nodes, 1);
}

struct counterowner
{
    int runs = 0;
    std::string lastword;
};

struct cmd_ownedcounter : tident<counterowner>
{
    void run(const identargs &args) override
    {
        ownerobject()->runs++;
        ownerobject()->lastword = args.words[0];
        returnint(ownerobject()->runs);
    }
};

// Records of another class are constructed in place from a prepared record,
// so the table's copy runs the class's own run with its owner.
TEST(IdentifierTable, ClassLocalObjectsRunWithTheirOwner)
{
    counterowner owner;
    registerownedobject<cmd_ownedcounter>("ownedcounter", "s", &owner);
    EXPECT_EQ(resultof("ownedcounter first"), "1");
    EXPECT_EQ(resultof("ownedcounter second"), "2");
    EXPECT_EQ(owner.lastword, "second");
    tident<void> *id = findident("ownedcounter");
    ASSERT_NE(id, nullptr);
    EXPECT_NE(dynamic_cast<cmd_ownedcounter *>(id), nullptr);
    registercommand("ownedcounter", firstcommand, "");
    EXPECT_EQ(dynamic_cast<cmd_ownedcounter *>(findident("ownedcounter")), nullptr);

    struct holder
    {
        localvariable skill{"testskill", 1, 3, 10};
    } member;
    EXPECT_EQ(outputof("testskill"), "testskill = 3\n");
    runtext("testskill 7");
    EXPECT_EQ(member.skill.value(), 7);
    EXPECT_EQ(findident("testskill")->defaultval, 3);
    registervariable("testskill", 0, 0, 0, &replacedstorage);
}

static int markedvar = registervariable("markedvar", 0, 1, 100, &markedvar);
static int markedhookcalls = 0;
static void markedhook() { markedhookcalls++; }
static int hookedmarked = registervariable("hookedmarked", 0, 5, 100, &hookedmarked, markedhook);
static int persistentvar = registervariable("persistentvar", 0, 2, 100, &persistentvar, nullptr, true);

TEST(IdentifierTable, UndoOverridesRestoresVariablesAndEmptiesAliases)
{
    undooverrides();
    markedvar = 1;
    hookedmarked = 5;
    runtext("keptalias = [outside]");
    overridemode = true;
    persistaliases = false;
    runtext("markedvar 10; markedvar 20; hookedmarked 5; mapalias = [inside]; keptalias = [changed]");
    EXPECT_EQ(outputof("persistentvar 9"), "cannot override persistent var persistentvar\n");
    overridemode = false;
    persistaliases = true;
    EXPECT_EQ(persistentvar, 2);
    // a new alias takes persistaliases, a redefined one keeps its flag
    EXPECT_EQ(findident("mapalias")->savedval, 0);
    EXPECT_FALSE(findident("mapalias")->persist);
    EXPECT_TRUE(findident("keptalias")->persist);
    EXPECT_EQ(findident("markedvar")->savedval, 1);
    EXPECT_EQ(markedvar, 20);
    markedhookcalls = 0;
    undooverrides();
    EXPECT_EQ(markedvar, 1);
    // saved value equal to the current one: still written, hook still called once
    EXPECT_EQ(hookedmarked, 5);
    EXPECT_EQ(markedhookcalls, 1);
    EXPECT_TRUE(identifierexists("mapalias"));
    EXPECT_STREQ(aliasvalue("mapalias"), "");
    EXPECT_STREQ(aliasvalue("keptalias"), "");
    EXPECT_TRUE(findident("keptalias")->persist);
    EXPECT_EQ(findident("markedvar")->savedval, int(notoverridden));

    // a change outside override mode clears the mark
    overridemode = true;
    runtext("markedvar 30");
    overridemode = false;
    runtext("markedvar 40");
    undooverrides();
    EXPECT_EQ(markedvar, 40);

    // an alias defined in override mode runs in override mode later
    overridemode = true;
    runtext("marktrigger = [markedvar 50]");
    overridemode = false;
    markedvar = 3;
    runtext("marktrigger");
    EXPECT_FALSE(overridemode);
    EXPECT_EQ(markedvar, 50);
    undooverrides();
    EXPECT_EQ(markedvar, 3);

    // aliases defined while persistaliases is off are not persistent
    persistaliases = false;
    runtext("transient = [x]");
    persistaliases = true;
    EXPECT_FALSE(findident("transient")->persist);
}

static void undonow() { undooverrides(); }
COMMAND(undonow, "");

// A marked alias whose own run empties it (a level trigger loading the next
// map) finishes its text.
TEST(IdentifierTable, UndoOverridesWhileMarkedAliasRuns)
{
    overridemode = true;
    runtext("nextlevel = [undonow; result finished]");
    overridemode = false;
    EXPECT_EQ(resultof("nextlevel"), "finished");
    EXPECT_STREQ(aliasvalue("nextlevel"), "");
}

TEST(IdentifierTable, ReadsAndWritesVariablesDirectly)
{
    markedvar = 4;
    EXPECT_EQ(readvariable("markedvar"), 4);
    writevariable("markedvar", 1000);
    EXPECT_EQ(markedvar, 1000);
    EXPECT_EQ(findident("markedvar")->savedval, int(notoverridden));
    EXPECT_EQ(readvariable("no such variable"), 0);
    writevariable("no such variable", 1);
    markedvar = 1;
}

TEST(IdentifierTableDeath, FreeIdentifiersEmptiesTheTable)
{
    EXPECT_EXIT(
        {
            runtext("spare = [x]");
            freeidentifiers();
            bool empty = identtable->table.count() == 0 && !identifierexists("echo");
            registerscriptidentifiers();
            bool back = identifierexists("echo") && !identifierexists("spare") && resultof("+ 1 2") == "3";
            exit(empty && back ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
