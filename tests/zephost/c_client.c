/* An outside application written in C: it includes only the public header. */
#include "zephost32.h"

#include <stddef.h>
#include <string.h>

_Static_assert(sizeof(ZepBlob) == 2 + sizeof(unsigned char *), "ZepBlob is packed");
_Static_assert(sizeof(ZepTextPair) == 162, "ZepTextPair is two texts of 81");
_Static_assert(offsetof(ZepCertRecord, raw11) == 1 + 81 + 1 + 81 + 1001 + 21 + 21 + 1001 + 1 + 181,
               "ZepCertRecord has no padding");

/* Connects, reads a random value, a version text and an allocated text, and disconnects.
 * Returns 0 when everything came back as the host was told to answer, else the step. */
int c_client_session(int port, unsigned char random8[8], char version81[81]) {
    ZepContext *context = NULL;
    char *info = NULL;
    ZepBlob hash = {0, NULL};
    ZepBlob data = {3, (unsigned char *)"abc"};
    int32_t r = ZepConnect_r(&context, NULL, port, "127.0.0.1", 1, 1, 0, NULL, NULL);
    if (r != ZEP_OK) return 1;
    if (ZepRdVal_r(context, random8) != ZEP_OK) return 2;
    if (ZepSecVersion_r(context, version81) != ZEP_OK) return 3;
    if (ZepGetSksInfo_r(context, &info) != ZEP_OK || info == NULL) return 4;
    if (strcmp(info, "sks") != 0) return 5;
    ZepMemFree(&info);
    if (info != NULL) return 6;
    if (ZepHashStr_r(context, 1, 2, &data, &hash) != ZEP_OK || hash.length != 2) return 7;
    ZepMemFree(&hash.data);
    if (hash.data != NULL) return 8;
    ZepDisconnect_r(context);
    return 0;
}
