/* Preloaded (LD_PRELOAD) into a test process that must reach no X server:
 * every connection to one (a socket under /tmp/.X11-unix, abstract or not, or
 * TCP ports 6000 to 6063) is refused as if nobody listened, and counted. The
 * test reads the count and the first address through
 * kettlerunXConnectionAttempts, looked up in the process. Any other connection
 * goes through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <netinet/in.h>
#include <stddef.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

enum
{
    firstXPort = 6000,
    lastXPort = 6063,
    addressTextSize = 128
};

static atomic_int attempts;
static atomic_flag firstClaimed = ATOMIC_FLAG_INIT;
static atomic_int firstWritten;
static char firstAddress[addressTextSize];

/* Writes the address as text and tells whether it is an X server's. */
static int isXServer (const struct sockaddr* address, socklen_t length, char* text, size_t size)
{
    if (address->sa_family == AF_UNIX && length > offsetof (struct sockaddr_un, sun_path))
    {
        const struct sockaddr_un* unixAddress = (const struct sockaddr_un*) address;
        const size_t pathLength = length - offsetof (struct sockaddr_un, sun_path);
        char path[sizeof unixAddress->sun_path + 1];
        const size_t n = pathLength < sizeof unixAddress->sun_path ? pathLength : sizeof unixAddress->sun_path;

        memcpy (path, unixAddress->sun_path, n);
        path[n] = '\0';

        /* An abstract socket's name starts with a zero byte. */
        const char* name = path[0] == '\0' ? path + 1 : path;
        snprintf (text, size, "%s%s", path[0] == '\0' ? "@" : "", name);
        return strstr (name, "/.X11-unix/") != NULL;
    }

    int port = -1;

    if (address->sa_family == AF_INET && length >= sizeof (struct sockaddr_in))
        port = ntohs (((const struct sockaddr_in*) address)->sin_port);
    else if (address->sa_family == AF_INET6 && length >= sizeof (struct sockaddr_in6))
        port = ntohs (((const struct sockaddr_in6*) address)->sin6_port);

    snprintf (text, size, "port %d", port);
    return port >= firstXPort && port <= lastXPort;
}

int connect (int fd, const struct sockaddr* address, socklen_t length)
{
    char text[addressTextSize];

    if (address != NULL && isXServer (address, length, text, sizeof text))
    {
        if (! atomic_flag_test_and_set (&firstClaimed))
        {
            memcpy (firstAddress, text, sizeof firstAddress);
            atomic_store (&firstWritten, 1);
        }

        atomic_fetch_add (&attempts, 1);
        errno = ECONNREFUSED;
        return -1;
    }

    typedef int (*ConnectFn) (int, const struct sockaddr*, socklen_t);
    static _Atomic (ConnectFn) next;
    ConnectFn real = atomic_load (&next);

    if (real == NULL)
    {
        real = (ConnectFn) dlsym (RTLD_NEXT, "connect");
        atomic_store (&next, real);
    }

    return real (fd, address, length);
}

/* The connections refused so far; the first one's address goes into first. */
int kettlerunXConnectionAttempts (char* first, int size)
{
    const int count = atomic_load (&attempts);

    if (first != NULL && size > 0)
    {
        first[0] = '\0';

        if (atomic_load (&firstWritten))
            snprintf (first, (size_t) size, "%s", firstAddress);
    }

    return count;
}
