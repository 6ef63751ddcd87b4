# Build-time signing of the programs that the launchers start, and the signer key digests that the
# launchers' trust check pins.
#
# A component that builds such a program includes this file and calls qorda_sign_program(target):
#     include(${PROJECT_SOURCE_DIR}/launchers/signing/ProgramSigning.cmake)
#     qorda_sign_program(QordaBulkup)
#
# Without options, a development root CA, a development signing key and a development
# countersigning key are made in <build>/signing/ with the openssl tool (never committed, never
# shipped); the programs are signed with the signing key and both development keys are pinned.
# Tests and the demo put <build>/signing/dev-root-ca.cer into their local machine ROOT store.
#
# Production: QORDA_SIGNING_KEY and QORDA_SIGNING_CERT (PEM files), QORDA_SIGNING_CHAIN
# (intermediate certificates, PEM, optional) and QORDA_PINNED_KEY_DIGESTS (one or two SHA-1 key
# digests as `qorda-sign key-digest CERT.pem` prints them; empty: the digest of QORDA_SIGNING_CERT).
include_guard(GLOBAL)

set(QORDA_SIGNING_KEY "" CACHE FILEPATH "Private key (PEM) that signs the programs the launchers start; empty: a development key made at build time")
set(QORDA_SIGNING_CERT "" CACHE FILEPATH "Certificate (PEM) of QORDA_SIGNING_KEY")
set(QORDA_SIGNING_CHAIN "" CACHE FILEPATH "Intermediate certificates (PEM) added to each signature (optional)")
set(QORDA_PINNED_KEY_DIGESTS "" CACHE STRING "Signer key digests the launchers accept (at most two, 40 hexadecimal digits each); empty: the signing certificate's")

find_program(QORDA_OPENSSL openssl REQUIRED)

set(QORDA_SIGNING_DIR ${CMAKE_BINARY_DIR}/signing CACHE INTERNAL "")
set(_signing_dir ${QORDA_SIGNING_DIR})

# The signing tool, added here when the tools/ folder has not been processed yet.
if(NOT TARGET qorda-sign)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tools/qorda-sign ${CMAKE_BINARY_DIR}/signing-tool)
endif()

set(_material_outputs)
set(_pinned_certs)
if(QORDA_SIGNING_KEY)
    if(NOT QORDA_SIGNING_CERT)
        message(FATAL_ERROR "QORDA_SIGNING_KEY needs QORDA_SIGNING_CERT")
    endif()
    set(QORDA_SIGNING_KEY_FILE ${QORDA_SIGNING_KEY} CACHE INTERNAL "")
    set(QORDA_SIGNING_CERT_FILE ${QORDA_SIGNING_CERT} CACHE INTERNAL "")
    set(_pinned_certs ${QORDA_SIGNING_CERT})
else()
    set(QORDA_SIGNING_KEY_FILE ${_signing_dir}/dev-signing-key.pem CACHE INTERNAL "")
    set(QORDA_SIGNING_CERT_FILE ${_signing_dir}/dev-signing.pem CACHE INTERNAL "")
    set(_material_outputs
        ${_signing_dir}/dev-root-ca.pem ${_signing_dir}/dev-root-ca-key.pem ${_signing_dir}/dev-root-ca.cer
        ${_signing_dir}/dev-signing.pem ${_signing_dir}/dev-signing-key.pem
        ${_signing_dir}/dev-countersigning.pem ${_signing_dir}/dev-countersigning-key.pem)
    add_custom_command(
        OUTPUT ${_material_outputs}
        COMMAND ${CMAKE_COMMAND} -DOPENSSL=${QORDA_OPENSSL} -DDIR=${_signing_dir}
                -P ${CMAKE_CURRENT_LIST_DIR}/make_dev_signing_material.cmake
        DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_dev_signing_material.cmake
        COMMENT "Making the development signing keys"
        VERBATIM)
    set(_pinned_certs ${_signing_dir}/dev-signing.pem ${_signing_dir}/dev-countersigning.pem)
endif()

# Lists travel to the script with "|" between their items.
string(REPLACE ";" "|" _pinned_cert_list "${_pinned_certs}")
string(REPLACE ";" "|" _pinned_digest_list "${QORDA_PINNED_KEY_DIGESTS}")
add_custom_command(
    OUTPUT ${_signing_dir}/pinned_key_digests.h
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:qorda-sign> "-DCERTS=${_pinned_cert_list}"
            "-DDIGESTS=${_pinned_digest_list}" -DOUT=${_signing_dir}/pinned_key_digests.h
            -P ${CMAKE_CURRENT_LIST_DIR}/write_pinned_digests.cmake
    DEPENDS qorda-sign ${_pinned_certs} ${CMAKE_CURRENT_LIST_DIR}/write_pinned_digests.cmake
    COMMENT "Pinning the signer key digests"
    VERBATIM)

add_custom_target(qorda_signing_material DEPENDS ${_material_outputs} ${_signing_dir}/pinned_key_digests.h)
add_dependencies(qorda_signing_material qorda-sign)

# Signs the target's file after each link.
function(qorda_sign_program target)
    add_dependencies(${target} qorda_signing_material)
    set(chain)
    if(QORDA_SIGNING_CHAIN)
        set(chain --chain ${QORDA_SIGNING_CHAIN})
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND $<TARGET_FILE:qorda-sign> sign --key ${QORDA_SIGNING_KEY_FILE} --cert ${QORDA_SIGNING_CERT_FILE}
                ${chain} $<TARGET_FILE:${target}>
        COMMENT "Signing ${target}"
        VERBATIM)
endfunction()
