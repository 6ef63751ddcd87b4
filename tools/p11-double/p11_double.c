/* A PKCS#11 module that forwards every call to the module named by P11DOUBLE_MODULE (SoftHSM2 in
 * the tests) and can be told to misbehave, to make the card faults that a real token cannot make
 * on demand:
 *   P11DOUBLE_CARD_REMOVED=1   C_GetSlotInfo reports the token absent (removed from the reader)
 *   P11DOUBLE_FAIL=C_Sign      that call (C_Sign, C_Decrypt, C_OpenSession, C_GetSlotInfo,
 *                              C_GetSlotList, C_Login, C_CloseSession) fails with CKR_DEVICE_ERROR
 *   P11DOUBLE_FAIL_FROM=3      ... only from its third call on, the calls being counted in the file
 *   P11DOUBLE_CALLS=<file>     (one byte a call, so that the count survives the module's restarts;
 *                              the test removes the file to count anew)
 * The variables are read at each call. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <p11-kit/pkcs11.h>

static CK_FUNCTION_LIST_PTR target;
static CK_FUNCTION_LIST table;

/* Counts one more call in the P11DOUBLE_CALLS file; the number of calls so far, this one included
 * (1 when there is no file to count in). */
static long countCall(void) {
    const char* path = getenv("P11DOUBLE_CALLS");
    FILE* file = path ? fopen(path, "ab") : NULL;
    if (!file) return 1;
    fputc('.', file);
    fflush(file);
    const long count = ftell(file);
    fclose(file);
    return count > 0 ? count : 1;
}

static int failing(const char* name) {
    const char* fail = getenv("P11DOUBLE_FAIL");
    if (!fail || strcmp(fail, name) != 0) return 0;
    const char* from = getenv("P11DOUBLE_FAIL_FROM");
    return countCall() >= (from ? atol(from) : 1);
}

static CK_RV double_GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) {
    if (failing("C_GetSlotInfo")) return CKR_DEVICE_ERROR;
    CK_RV rv = target->C_GetSlotInfo(slot, info);
    const char* removed = getenv("P11DOUBLE_CARD_REMOVED");
    if (rv == CKR_OK && removed && strcmp(removed, "1") == 0) info->flags &= ~(CK_FLAGS)CKF_TOKEN_PRESENT;
    return rv;
}

static CK_RV double_GetSlotList(CK_BBOOL present, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
    if (failing("C_GetSlotList")) return CKR_DEVICE_ERROR;
    return target->C_GetSlotList(present, list, count);
}

static CK_RV double_Sign(CK_SESSION_HANDLE s, CK_BYTE_PTR d, CK_ULONG dl, CK_BYTE_PTR sig, CK_ULONG_PTR sl) {
    if (failing("C_Sign")) return CKR_DEVICE_ERROR;
    return target->C_Sign(s, d, dl, sig, sl);
}

static CK_RV double_Decrypt(CK_SESSION_HANDLE s, CK_BYTE_PTR d, CK_ULONG dl, CK_BYTE_PTR o, CK_ULONG_PTR ol) {
    if (failing("C_Decrypt")) return CKR_DEVICE_ERROR;
    return target->C_Decrypt(s, d, dl, o, ol);
}

static CK_RV double_OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR app, CK_NOTIFY notify, CK_SESSION_HANDLE_PTR s) {
    if (failing("C_OpenSession")) return CKR_DEVICE_ERROR;
    return target->C_OpenSession(slot, flags, app, notify, s);
}

static CK_RV double_Login(CK_SESSION_HANDLE s, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length) {
    if (failing("C_Login")) return CKR_DEVICE_ERROR;
    return target->C_Login(s, user, pin, length);
}

static CK_RV double_CloseSession(CK_SESSION_HANDLE s) {
    CK_RV rv = target->C_CloseSession(s);
    return failing("C_CloseSession") ? CKR_DEVICE_ERROR : rv;
}

static CK_RV double_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list);

static int load(void) {
    if (target) return 1;
    const char* path = getenv("P11DOUBLE_MODULE");
    void* library = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : NULL;
    CK_C_GetFunctionList get = library ? (CK_C_GetFunctionList)dlsym(library, "C_GetFunctionList") : NULL;
    if (!get || get(&target) != CKR_OK) return 0;
    table = *target;
    table.C_GetFunctionList = double_GetFunctionList;
    table.C_GetSlotInfo = double_GetSlotInfo;
    table.C_GetSlotList = double_GetSlotList;
    table.C_Sign = double_Sign;
    table.C_Decrypt = double_Decrypt;
    table.C_OpenSession = double_OpenSession;
    table.C_Login = double_Login;
    table.C_CloseSession = double_CloseSession;
    return 1;
}

static CK_RV double_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    if (!list) return CKR_ARGUMENTS_BAD;
    if (!load()) return CKR_GENERAL_ERROR;
    *list = &table;
    return CKR_OK;
}

__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    return double_GetFunctionList(list);
}
