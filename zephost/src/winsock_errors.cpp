/*
 * Converts errno values and getaddrinfo failures into Winsock error numbers for callers that
 * expect those numbers. winsockError searches the table in order and returns the first match,
 * falling back to 10107. winsockResolveError handles resolver codes directly and sends its memory
 * and system cases through winsockError.
 */
#include "winsock_errors.h"

#include <netdb.h>

#include <cerrno>

namespace zephost {
namespace {

struct ErrnoMapping {
    int errnoValue;
    int winsock;
};

// The one place where errno meets Winsock numbers.
constexpr ErrnoMapping kErrnoToWinsock[] = {
    {EINTR, 10004},           {EBADF, 10009},         {EACCES, 10013},       {EFAULT, 10014},
    {EINVAL, 10022},          {EMFILE, 10024},        {ENFILE, 10024},       {EAGAIN, 10035},
    {EINPROGRESS, 10036},     {EALREADY, 10037},      {ENOTSOCK, 10038},     {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},    {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},    {EPFNOSUPPORT, 10046}, {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},      {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},     {ENETUNREACH, 10051},
    {ENETRESET, 10052},       {ECONNABORTED, 10053},  {ECONNRESET, 10054},   {EPIPE, 10054},
    {ENOBUFS, 10055},         {ENOMEM, 10055},        {EISCONN, 10056},      {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},       {ETOOMANYREFS, 10059},  {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061},
    {ELOOP, 10062},           {ENAMETOOLONG, 10063},  {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},       {EUSERS, 10068},        {EDQUOT, 10069},       {ESTALE, 10070},
    {EREMOTE, 10071},
};

constexpr int kWsaSysCallFailure = 10107;
constexpr int kWsaHostNotFound = 11001;
constexpr int kWsaTryAgain = 11002;
constexpr int kWsaNoRecovery = 11003;
constexpr int kWsaNoData = 11004;

}  // namespace

int winsockError(int errnoValue) {
    for (const ErrnoMapping& m : kErrnoToWinsock) {
        if (m.errnoValue == errnoValue) return m.winsock;
    }
    return kWsaSysCallFailure;
}

int winsockResolveError(int eaiValue, int errnoValue) {
    switch (eaiValue) {
    case EAI_NONAME: return kWsaHostNotFound;
#ifdef EAI_NODATA
    case EAI_NODATA: return kWsaNoData;
#endif
    case EAI_AGAIN: return kWsaTryAgain;
    case EAI_MEMORY: return winsockError(ENOMEM);
    // The caller must pass the errno captured right after getaddrinfo, because EAI_SYSTEM leaves
    // the cause there.
    case EAI_SYSTEM: return winsockError(errnoValue);
    default: return kWsaNoRecovery;
    }
}

}  // namespace zephost
