# qorda_signed_copy(TARGET OUTPUT): a stripped copy of a signed program, signed again with the
# build's signing key. Strip cuts an appended signature, so a packaged program is stripped here
# (signature removed first) instead of by the install step.
include_guard(GLOBAL)
include(${PROJECT_SOURCE_DIR}/launchers/signing/ProgramSigning.cmake)
find_program(QORDA_STRIP NAMES ${CMAKE_STRIP} strip REQUIRED)

function(qorda_signed_copy target output)
    set(chain)
    if(QORDA_SIGNING_CHAIN)
        set(chain --chain ${QORDA_SIGNING_CHAIN})
    endif()
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${output}
        COMMAND $<TARGET_FILE:qorda-sign> strip ${output}
        COMMAND ${QORDA_STRIP} --strip-all --remove-section=.comment --remove-section=.note ${output}
        COMMAND $<TARGET_FILE:qorda-sign> sign --key ${QORDA_SIGNING_KEY_FILE} --cert ${QORDA_SIGNING_CERT_FILE}
                ${chain} ${output}
        DEPENDS ${target} qorda-sign qorda_signing_material
        COMMENT "Stripped, signed copy of ${target}"
        VERBATIM)
    file(RELATIVE_PATH name ${CMAKE_BINARY_DIR} ${output})
    string(MAKE_C_IDENTIFIER "signed_copy_${name}" name)
    add_custom_target(${name} ALL DEPENDS ${output})
endfunction()
