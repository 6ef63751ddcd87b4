/*
 * Formats an HRESULT for messages as eight upper-case hexadecimal digits. The symbolic name is
 * appended when the code is in a fixed table; codes not in the table get the number alone.
 */
#include "platform/controls/hresult.h"

#include <cstdio>

namespace platform::controls {

namespace {

struct Named {
    HRESULT code;
    const char* name;
};

// Searched in order, so a code listed twice would show its first name. The module and procedure
// errors carry their ERROR_ names rather than HRESULT_ ones.
constexpr Named kNames[] = {
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_POINTER, "E_POINTER"},
    {E_FAIL, "E_FAIL"},
    {E_UNEXPECTED, "E_UNEXPECTED"},
    {E_ACCESSDENIED, "E_ACCESSDENIED"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {HRESULT_MOD_NOT_FOUND, "ERROR_MOD_NOT_FOUND"},
    {HRESULT_PROC_NOT_FOUND, "ERROR_PROC_NOT_FOUND"},
    {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE"},
    {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
    {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND"},
    {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
    {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
    {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"},
    {DISP_E_OVERFLOW, "DISP_E_OVERFLOW"},
    {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
    {DISP_E_PARAMNOTOPTIONAL, "DISP_E_PARAMNOTOPTIONAL"},
    {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
    {REGDB_E_WRITEREGDB, "REGDB_E_WRITEREGDB"},
    {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
    {SELFREG_E_TYPELIB, "SELFREG_E_TYPELIB"},
    {SELFREG_E_CLASS, "SELFREG_E_CLASS"},
    {CO_E_CLASSSTRING, "CO_E_CLASSSTRING"},
    {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"},
};

}  // namespace

std::string describeHresult(HRESULT h) {
    char text[16];
    // The cast to uint32_t makes failure codes print without a sign, e.g. E_FAIL as "0x80004005
    // (E_FAIL)". Sixteen bytes hold "0x", eight digits and the terminator.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(h));
    for (const Named& named : kNames)
        if (named.code == h) return std::string(text) + " (" + named.name + ")";
    return text;
}

}  // namespace platform::controls
