/* A session manager small enough for a test: XSMP over a local ICE socket,
 * driven by lines on stdin, answering with lines on stdout.
 *
 *   listening SESSION_MANAGER-value     once, at start
 *   registered ID                       a client has registered (its old id if it gave one)
 *   closed ID                           a client has closed its connection
 * Commands:
 *   save-logout | save-checkpoint       SaveYourself (local, no interaction) to every client
 *   die                                 Die to every client
 *   count                               "count N": clients connected
 * After a save, one line per client once every client has answered:
 *   saved ID MS success RESTART-JSON DISCARD-JSON HINT
 * with MS the time from the request to the client's "save done", then
 * "save-done". */
#define _GNU_SOURCE
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define MAX_CLIENTS 64

// One slot of clients, filled by new_client and then reached by the callbacks through their
// manager_data pointer. conn turns NULL when the client has gone; id stays NULL until it
// registers.
struct client {
    SmsConn conn;
    IceConn ice;
    char *id;
    // saving marks a client that was asked in the current save, answered one whose "save done" has
    // come. Both go back to 0 once the save is reported.
    int saving, answered, success;
    double asked;
    double took;
    char restart[4096], discard[4096];
    int hint;
};

static struct client clients[MAX_CLIENTS];
static int client_count;
// Kept apart from clients because an ICE connection has to be served before its client has opened
// the session protocol on it. The indexes of the two arrays are unrelated.
static IceConn ices[MAX_CLIENTS * 2];
static int ice_count;

// Serves for differences between two readings. The monotonic clock keeps them right when the
// system time is set meanwhile; 2 s and 500000 ns give 2000.5.
static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Writes the property's values as a JSON array of strings, so that arguments with spaces or quotes
// can be told apart on one output line: the values "tar" and "a b" become ["tar","a b"].
static void json_list(char *out, size_t size, SmProp *prop)
{
    size_t at = 0;
    at += snprintf(out + at, size - at, "[");
    for (int i = 0; i < prop->num_vals && at < size; ++i) {
        at += snprintf(out + at, size - at, "%s\"", i ? "," : "");
        const char *v = prop->vals[i].value;
        for (int j = 0; j < prop->vals[i].length && at + 8 < size; ++j) {
            unsigned char c = (unsigned char)v[j];
            if (c == '"' || c == '\\')
                at += snprintf(out + at, size - at, "\\%c", c);
            else if (c < 0x20)
                at += snprintf(out + at, size - at, "\\u%04x", c);
            else
                out[at++] = (char)c, out[at] = 0;
        }
        at += snprintf(out + at, size - at, "\"");
    }
    snprintf(out + at, size - at, "]");
}

static void maybe_report(void)
{
    int any = 0;
    for (int i = 0; i < client_count; ++i) {
        // One unanswered request is enough to wait; that client's answer or departure calls this
        // function again.
        if (clients[i].saving && !clients[i].answered)
            return;
        any |= clients[i].saving;
    }
    if (!any)
        return;
    for (int i = 0; i < client_count; ++i) {
        struct client *c = &clients[i];
        if (!c->saving)
            continue;
        printf("saved %s %.1f %d %s %s %d\n", c->id ? c->id : "-", c->took, c->success, c->restart[0] ? c->restart : "[]",
               c->discard[0] ? c->discard : "[]", c->hint);
        // Cleared so that a later call does not print the same result again. restart, discard and
        // hint are kept, as a client need not send them again for the next save.
        c->saving = c->answered = 0;
    }
    printf("save-done\n");
    fflush(stdout);
}

// SMlib hands over previous, which is NULL for a new client, to be freed here; the slot keeps its
// own copy. An id that is given is accepted as it is, without looking for an earlier session.
static Status register_client(SmsConn conn, SmPointer data, char *previous)
{
    struct client *c = data;
    c->id = previous ? strdup(previous) : SmsGenerateClientID(conn);
    if (previous)
        free(previous);
    SmsRegisterClientReply(conn, c->id);
    printf("registered %s\n", c->id);
    fflush(stdout);
    return 1;
}

static void save_done(SmsConn conn, SmPointer data, Bool success)
{
    struct client *c = data;
    (void)conn;
    c->took = now_ms() - c->asked;
    c->success = success;
    c->answered = 1;
    maybe_report();
}

// The properties and their array belong to this function, so those it has no use for are freed as
// well. A property sent again replaces the earlier text.
static void set_properties(SmsConn conn, SmPointer data, int count, SmProp **props)
{
    struct client *c = data;
    (void)conn;
    for (int i = 0; i < count; ++i) {
        if (!strcmp(props[i]->name, SmRestartCommand))
            json_list(c->restart, sizeof c->restart, props[i]);
        else if (!strcmp(props[i]->name, SmDiscardCommand))
            json_list(c->discard, sizeof c->discard, props[i]);
        else if (!strcmp(props[i]->name, SmRestartStyleHint) && props[i]->num_vals == 1 && props[i]->vals[0].length >= 1)
            c->hint = ((unsigned char *)props[i]->vals[0].value)[0];
        SmFreeProperty(props[i]);
    }
    free(props);
}

static void close_connection(SmsConn conn, SmPointer data, int count, char **reasons)
{
    struct client *c = data;
    printf("closed %s\n", c->id ? c->id : "-");
    fflush(stdout);
    SmFreeReasons(count, reasons);
    // Fetched first, because SmsCleanUp frees conn. The ICE connection lies beneath the session
    // and is closed last.
    IceConn ice = SmsGetIceConnection(conn);
    SmsCleanUp(conn);
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    c->conn = NULL;
    // A client that has gone is no longer waited for, and its result is left out even if it had
    // answered.
    c->saving = 0;
    maybe_report();
}

static void ignore_request(SmsConn conn, SmPointer data, int type, Bool shutdown, int style, Bool fast, Bool global)
{
    (void)conn, (void)data, (void)type, (void)shutdown, (void)style, (void)fast, (void)global;
}

// Phase 2 is granted at once, without waiting for the other clients to finish their first.
static void ignore_phase2(SmsConn conn, SmPointer data) { (void)data; SmsSaveYourselfPhase2(conn); }
static void ignore_interact(SmsConn conn, SmPointer data, int type) { (void)data, (void)type; SmsInteract(conn); }
static void ignore_interact_done(SmsConn conn, SmPointer data, Bool cancel) { (void)conn, (void)data, (void)cancel; }
static void ignore_delete(SmsConn conn, SmPointer data, int count, char **names)
{
    (void)conn, (void)data;
    for (int i = 0; i < count; ++i)
        free(names[i]);
    free(names);
}
static void ignore_get(SmsConn conn, SmPointer data) { (void)data; SmsReturnProperties(conn, 0, NULL); }

static Status new_client(SmsConn conn, SmPointer manager, unsigned long *mask, SmsCallbacks *cb, char **failure)
{
    (void)manager, (void)failure;
    if (client_count == MAX_CLIENTS)
        return 0;
    struct client *c = &clients[client_count++];
    memset(c, 0, sizeof *c);
    c->conn = conn;
    c->hint = -1;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
        SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
        SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    // Each callback gets the slot as its data, so none has to search for the client. The pointer
    // stays good because slots are not moved or reused; MAX_CLIENTS thus bounds the clients of the
    // whole run.
    cb->register_client.callback = register_client, cb->register_client.manager_data = c;
    cb->interact_request.callback = ignore_interact, cb->interact_request.manager_data = c;
    cb->interact_done.callback = ignore_interact_done, cb->interact_done.manager_data = c;
    cb->save_yourself_request.callback = ignore_request, cb->save_yourself_request.manager_data = c;
    cb->save_yourself_phase2_request.callback = ignore_phase2, cb->save_yourself_phase2_request.manager_data = c;
    cb->save_yourself_done.callback = save_done, cb->save_yourself_done.manager_data = c;
    cb->close_connection.callback = close_connection, cb->close_connection.manager_data = c;
    cb->set_properties.callback = set_properties, cb->set_properties.manager_data = c;
    cb->delete_properties.callback = ignore_delete, cb->delete_properties.manager_data = c;
    cb->get_properties.callback = ignore_get, cb->get_properties.manager_data = c;
    return 1;
}

// Lets in clients that bring no authentication data, so a test needs no authority file.
static Bool any_host(char *host) { (void)host; return True; }

static void watch(IceConn ice, IcePointer data, Bool opening, IcePointer *watch_data)
{
    (void)data, (void)watch_data;
    if (opening) {
        ices[ice_count++] = ice;
        return;
    }
    for (int i = 0; i < ice_count; ++i)
        if (ices[i] == ice) {
            // The last entry fills the gap: with A, B and C, closing A leaves C, B. Indexes
            // therefore do not survive a close, which is why main() copies the connections it has
            // to serve.
            ices[i] = ices[--ice_count];
            return;
        }
}

static void command(const char *line)
{
    if (!strncmp(line, "save-", 5)) {
        const Bool shutdown = !strcmp(line, "save-logout");
        int any = 0;
        for (int i = 0; i < client_count; ++i) {
            struct client *c = &clients[i];
            // Leaves out clients that have gone and those that have not registered yet.
            if (!c->conn || !c->id)
                continue;
            // The flags are set and the time is taken just before this client's own request, so MS
            // does not include the sending to the clients before it.
            c->saving = 1, c->answered = 0, any = 1;
            c->asked = now_ms();
            SmsSaveYourself(c->conn, SmSaveLocal, shutdown, SmInteractStyleNone, False);
        }
        // With nobody asked, no answer will come to make maybe_report print the end of the save.
        if (!any) {
            printf("save-done\n");
            fflush(stdout);
        }
    } else if (!strcmp(line, "die")) {
        for (int i = 0; i < client_count; ++i)
            if (clients[i].conn)
                SmsDie(clients[i].conn);
    } else if (!strcmp(line, "count")) {
        int n = 0;
        for (int i = 0; i < client_count; ++i)
            n += clients[i].conn != NULL;
        printf("count %d\n", n);
        fflush(stdout);
    }
}

int main(void)
{
    char error[256];
    // Comes before listening, since it makes the session protocol known to ICElib, which has to
    // find it when a client asks for it.
    if (!SmsInitialize("tallyvex-test", "1", new_client, NULL, any_host, sizeof error, error)) {
        fprintf(stderr, "mini_sm: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj *listeners;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
        fprintf(stderr, "mini_sm: %s\n", error);
        return 1;
    }
    IceAddConnectionWatch(watch, NULL);
    // Local sockets only: a test has no business on the network.
    int local = -1;
    for (int i = 0; i < count; ++i) {
        IceSetHostBasedAuthProc(listeners[i], any_host);
        char *id = IceGetListenConnectionString(listeners[i]);
        if (local < 0 && !strncmp(id, "local/", 6))
            local = i;
        free(id);
    }
    if (local < 0) {
        fprintf(stderr, "mini_sm: no local socket\n");
        return 1;
    }
    char *id = IceGetListenConnectionString(listeners[local]);
    printf("listening %s\n", id);
    fflush(stdout);
    free(id);

    char line[256];
    size_t have = 0;
    for (;;) {
        struct pollfd fds[1 + MAX_CLIENTS * 2 + 8];
        int n = 0;
        // Entry 0 is stdin, entry 1 the listener, and entry i from 2 on belongs to ices[i - 2];
        // the code below relies on this order.
        fds[n++] = (struct pollfd){.fd = 0, .events = POLLIN};
        fds[n++] = (struct pollfd){.fd = IceGetListenConnectionNumber(listeners[local]), .events = POLLIN};
        for (int i = 0; i < ice_count; ++i)
            fds[n++] = (struct pollfd){.fd = IceConnectionNumber(ices[i]), .events = POLLIN};
        if (poll(fds, (nfds_t)n, -1) < 0)
            continue;
        // Looks at revents as a whole: a closed pipe may show as POLLHUP alone, and the read then
        // returns 0 and ends the program.
        if (fds[0].revents) {
            const ssize_t got = read(0, line + have, sizeof line - 1 - have);
            if (got <= 0)
                return 0;
            have += (size_t)got;
            line[have] = 0;
            char *end;
            // One read may bring several commands and part of another: "count\ndie\nsa" runs two,
            // have going from 12 to 6 to 2, and "sa" waits for the rest. The memmove takes the
            // final null along.
            while ((end = strchr(line, '\n'))) {
                *end = 0;
                command(line);
                memmove(line, end + 1, have - (size_t)(end + 1 - line) + 1);
                have -= (size_t)(end + 1 - line);
            }
        }
        if (fds[1].revents & POLLIN) {
            IceAcceptStatus status;
            IceConn ice = IceAcceptConnection(listeners[local], &status);
            if (ice) {
                IceConnectStatus state;
                while ((state = IceConnectionStatus(ice)) == IceConnectPending)
                    if (IceProcessMessages(ice, NULL, NULL) == IceProcessMessagesIOError)
                        break;
                if (state != IceConnectAccepted && IceConnectionStatus(ice) != IceConnectAccepted)
                    IceCloseConnection(ice);
            }
        }
        // The connections as they were before this round: one may close in it.
        IceConn ready[MAX_CLIENTS * 2];
        // A connection accepted above was added at the end of ices, so the indexes of this round
        // still fit.
        int ready_count = 0;
        for (int i = 2; i < n; ++i)
            if (fds[i].revents)
                ready[ready_count++] = ices[i - 2];
        for (int i = 0; i < ready_count; ++i) {
            int still = 0;
            for (int j = 0; j < ice_count; ++j)
                still |= ices[j] == ready[i];
            // An I/O error means that the client went without closing, for example when killed, so
            // close_connection has not run and its work is done here. After an orderly close there
            // is nothing left to do.
            if (still && IceProcessMessages(ready[i], NULL, NULL) == IceProcessMessagesIOError) {
                for (int j = 0; j < client_count; ++j)
                    if (clients[j].conn && SmsGetIceConnection(clients[j].conn) == ready[i]) {
                        printf("closed %s\n", clients[j].id ? clients[j].id : "-");
                        fflush(stdout);
                        SmsCleanUp(clients[j].conn);
                        clients[j].conn = NULL;
                        clients[j].saving = 0;
                    }
                IceSetShutdownNegotiation(ready[i], False);
                IceCloseConnection(ready[i]);
                maybe_report();
            }
        }
    }
}
