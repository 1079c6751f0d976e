// Cooperative map transfer: in coopedit a client uploads the map it edits as
// one raw file on the file channel, and any client may fetch the last upload
// with MSG_GETMAP. The server never looks inside the file. It holds the upload
// in an anonymous temporary file (tmpfile), which has no name anyone could
// guess or replace and which the system removes when it is closed or the
// process ends.
#include "games/fps/fpsserver.h"

#include <cerrno>

#include "engine/net/server.h"
#include "shared/console.h"

// The write is checked to the last byte and flushed: an upload that could not
// be stored whole is not held, so nothing truncated is ever announced or served.
void fpsserver::acceptmapupload(int cn, const unsigned char *data, int length)
{
    if(!iscoopeditmode(gamemode) || length < 0 || length > maxmapupload) return;
    const clientrecord *ci = static_cast<const clientrecord *>(clientgameinfo(cn));
    if(!ci) return;
    if(ci->spectator && !ci->master) return;
    if(uploadedmap)
    {
        fclose(uploadedmap);
        uploadedmap = nullptr;
    }
    if(length == 0) return;
    FILE *file = tmpfile();
    if(!file)
    {
        printconsole("could not store the uploaded map: no temporary file (%s)", strerror(errno));
        return;
    }
    if(fwrite(data, 1, size_t(length), file) != size_t(length) || fflush(file) != 0)
    {
        printconsole("could not store the uploaded map: write failed (%s)", strerror(errno));
        fclose(file);
        return;
    }
    uploadedmap = file;
    broadcasttext("[map uploaded to server, \"/getmap\" to receive it]");
}

// MSG_GETMAP: no fields. The whole upload goes to a remote sender on the file
// channel; the in-process client gets the text alone.
// While a copy sent earlier is still queued for the client, a further request
// is ignored: one packet of requests cannot queue the map thousands of times.
bool fpsserver::handlegetmap(int sender, clientrecord *ci, wirereader &)
{
    if(!ci) return true;
    if(!ci->local && filequeued(sender)) return true;
    if(!uploadedmap)
    {
        sendformatted(true, sender, "is", MSG_SERVERTEXT, "no map to send");
        return true;
    }
    sendformatted(true, sender, "is", MSG_SERVERTEXT, "server sending map...");
    if(!ci->local) sendfiledata(sender, uploadedmap);
    return true;
}
