# cmake -DTOOL=qorda-sign -DCERTS="a.pem;b.pem" -DDIGESTS="..." -DOUT=pinned_key_digests.h -P ...
# Writes the table of pinned signer key digests: DIGESTS when given, else the digests of CERTS.
string(REPLACE "|" ";" CERTS "${CERTS}")
string(REPLACE "|" ";" DIGESTS "${DIGESTS}")
set(digests)
if(DIGESTS)
    foreach(digest IN LISTS DIGESTS)
        if(NOT digest MATCHES "^[0-9A-Fa-f]+$")
            message(FATAL_ERROR "QORDA_PINNED_KEY_DIGESTS: \"${digest}\" is not hexadecimal")
        endif()
        string(LENGTH "${digest}" length)
        if(NOT length EQUAL 40)
            message(FATAL_ERROR "QORDA_PINNED_KEY_DIGESTS: \"${digest}\" is not 40 digits long")
        endif()
        string(TOUPPER "${digest}" digest)
        list(APPEND digests ${digest})
    endforeach()
else()
    foreach(cert IN LISTS CERTS)
        execute_process(COMMAND ${TOOL} key-digest ${cert} RESULT_VARIABLE result OUTPUT_VARIABLE digest
                        ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "key-digest ${cert}: ${error}")
        endif()
        list(APPEND digests ${digest})
    endforeach()
endif()
list(LENGTH digests count)
if(count EQUAL 0 OR count GREATER 2)
    message(FATAL_ERROR "one or two pinned signer key digests are needed, not ${count}")
endif()
if(count EQUAL 1)
    list(APPEND digests "")  # the table has two entries; an empty one matches nothing
endif()
list(GET digests 0 first)
list(GET digests 1 second)
file(WRITE ${OUT}.new
"// Generated at build time: the signer key digests the trust check accepts.
#pragma once

#include <string_view>

namespace launchers::trust {

inline constexpr std::string_view kPinnedSignerKeyDigests[2] = {\"${first}\", \"${second}\"};

}  // namespace launchers::trust
")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
