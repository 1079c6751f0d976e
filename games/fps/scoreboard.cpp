// The scoreboard's rows: one per player (monsters left out), sorted by score,
// and in team modes a line of team totals below them. Menu 0 is rebuilt from
// scratch on every call while the scoreboard is shown.
#include "games/fps/fpsclient.h"

#include "engine/console/menus.h"
#include "games/fps/protocol.h"

namespace
{

enum { maxteamtotals = 4 };

struct teamtotal
{
    const char *team;
    int score;
};

// The capture score of a team; a team not in the list gets an entry of 0
// while the list has room.
int capturescore(fpsclient &client, const char *team)
{
    growarray<teamscore> &scores = client.capture.scores;
    for(int i = 0; i < scores.length(); i++)
        if(!strcmp(scores[i].team, team)) return scores[i].score;
    if(scores.length() < maxteamscores)
    {
        teamscore &added = scores.add();
        copyfixed(added.team, team);
        added.score = 0;
    }
    return 0;
}

// Up to four team totals: capture scores that are not 0, or the frags of the
// players by team in body order (a fifth team's frags are not counted).
int collectteamtotals(fpsclient &client, int mode, teamtotal totals[maxteamtotals])
{
    int count = 0;
    if(mode == MODE_CAPTURE)
    {
        growarray<teamscore> &scores = client.capture.scores;
        for(int i = 0; i < scores.length() && count < maxteamtotals; i++)
            if(scores[i].score) totals[count++] = teamtotal{scores[i].team, scores[i].score};
        return count;
    }
    for(int i = 0; i < client.bodycount(); i++)
    {
        physbody *body = client.bodyat(i);
        if(!body || body->kind == BODY_MONSTER) continue;
        fpsplayer *p = static_cast<fpsplayer *>(body);
        if(!p->frags) continue;
        int k = 0;
        while(k < count && strcmp(totals[k].team, p->team)) k++;
        if(k == count)
        {
            if(count == maxteamtotals) continue;
            totals[count++] = teamtotal{p->team, 0};
        }
        totals[k].score += p->frags;
    }
    return count;
}

} // namespace

void fillscoreboard(const bool *shown, fpsclient &client, int mode)
{
    if(!*shown) return;
    const fpsclient::clientcom &cc = client.cc;
    bool masterviewer = cc.currentmaster != -1 && cc.currentmaster == cc.clientnum;
    int rows = 0;
    for(int i = 0; i < client.bodycount(); i++)
    {
        physbody *body = client.bodyat(i);
        if(!body || body->kind == BODY_MONSTER) continue;
        fpsplayer *p = static_cast<fpsplayer *>(body);
        int number = i == 0 ? cc.clientnum : i - 1;
        bool master = cc.currentmaster != -1 && (i == cc.currentmaster + 1 || (i == 0 && masterviewer));
        const char *colour = master ? "\f0" : "";
        fixedstring name;
        if(masterviewer) formatfixed(name, "%s \f0(%d)", p->name, number);
        else copyfixed(name, p->name);
        fixedstring row;
        if(p->state == LIFE_SPECTATOR) formatfixed(row, "SPECTATOR\t\t\t%s%s", colour, name);
        else
        {
            int score = mode == MODE_CAPTURE ? capturescore(client, p->team) : p->frags;
            fixedstring lag;
            if(p->state == LIFE_LAGGED) copyfixed(lag, "LAG");
            else formatfixed(lag, "%d", p->lag);
            formatfixed(row, "%d\t%s\t%d\t%s\t%s%s", score, lag, p->ping, p->team, colour, name);
        }
        setmenuitem(scoreboardmenu, rows++, row);
    }
    sortmenuitems(0, rows);
    if(!isteammode(mode)) return;
    teamtotal totals[maxteamtotals];
    int count = collectteamtotals(client, mode, totals);
    if(!count) return;
    fixedstring line = "";
    for(int k = 0; k < count; k++)
    {
        fixedstring piece, joined;
        formatfixed(piece, "[ %s: %d ]", totals[k].team, totals[k].score);
        formatfixed(joined, "%s%s", line, piece);
        copyfixed(line, joined);
    }
    setmenuitem(scoreboardmenu, rows, "");
    setmenuitem(scoreboardmenu, rows + 1, line);
}
