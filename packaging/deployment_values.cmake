# Deployment values: settings each deployment gives the build (signing key and pins, allowed hosts,
# shared keys, expected CA digest, reply tag). The components define them as cache options with
# development defaults; a production build (-DQORDA_PRODUCTION=ON) refuses to configure while any
# of them still holds its development default, and names each one.
#
# One line per option: qorda_deployment_value(NAME "development default" "what it is").
# An option that this build does not define (its component is not built) is not checked.
option(QORDA_PRODUCTION "Production build: refuse every development default of a deployment value" OFF)

function(qorda_deployment_value name development_default description)
    set_property(GLOBAL APPEND PROPERTY QORDA_DEPLOYMENT_VALUES ${name})
    set_property(GLOBAL PROPERTY QORDA_DEPLOYMENT_DEFAULT_${name} "${development_default}")
    set_property(GLOBAL PROPERTY QORDA_DEPLOYMENT_DESCRIPTION_${name} "${description}")
endfunction()

qorda_deployment_value(QORDA_SIGNING_KEY "" "private key that signs the transfer programs")
qorda_deployment_value(QORDA_SIGNING_CERT "" "certificate of the signing key")
qorda_deployment_value(QORDA_PINNED_KEY_DIGESTS "" "signer key digests the launchers pin")
qorda_deployment_value(QORDA_HOSTS_PRODUCTION "online.qorda.example" "server host allowed in the production environment")
qorda_deployment_value(QORDA_HOSTS_CERTIFICATION "beta.qorda.example" "server host allowed in the certification environment")
qorda_deployment_value(QORDA_HOSTS_OTHER "localhost;127.0.0.1;test.qorda.example" "server hosts allowed in the other environment")
qorda_deployment_value(QORDA_EPAYMENT_PRODUCTION_CA_SHA1 "0000000000000000000000000000000000000000" "SHA-1 of the production root CA the signing control expects")
qorda_deployment_value(QORDA_EPAYMENT_SHARED_KEY_3DES "5d1c7a0e3b94f2a6c8017e4d29b3f5a6e1c0d7b8942a3f6c" "shared key of the reply's inner encryption with 3DES")
qorda_deployment_value(QORDA_EPAYMENT_SHARED_KEY_AES128 "3a7f1c9e52b8d4067e2c9a1f8b3d5e60" "shared key of the reply's inner encryption with AES 128")
qorda_deployment_value(QORDA_EPAYMENT_SHARED_KEY_AES256 "9c2e4a7b1d3f58e06a9b2c4d7e1f30a5b8c6d2e4f1a3b5c7d9e0f2a4b6c8d0e1" "shared key of the reply's inner encryption with AES 256")
qorda_deployment_value(QORDA_EPAYMENT_REPLY_TAG "Tolv Client Resp Id" "reply tag the bank's server checks")

# The names of the deployment values of this build that still hold their development default.
function(qorda_development_defaults_in_use result)
    get_property(names GLOBAL PROPERTY QORDA_DEPLOYMENT_VALUES)
    set(in_use)
    foreach(name IN LISTS names)
        if(NOT DEFINED ${name})
            continue()
        endif()
        get_property(development_default GLOBAL PROPERTY QORDA_DEPLOYMENT_DEFAULT_${name})
        if("${${name}}" STREQUAL "${development_default}")
            list(APPEND in_use ${name})
        endif()
    endforeach()
    set(${result} ${in_use} PARENT_SCOPE)
endfunction()

if(QORDA_PRODUCTION)
    qorda_development_defaults_in_use(_in_use)
    if(_in_use)
        set(_lines)
        foreach(name IN LISTS _in_use)
            get_property(description GLOBAL PROPERTY QORDA_DEPLOYMENT_DESCRIPTION_${name})
            string(APPEND _lines "\n  ${name}: ${description}")
        endforeach()
        message(FATAL_ERROR "Production build refused: development defaults still in use:${_lines}\n"
                            "Give each as -D<NAME>=... (see the README, \"Deployment values\").")
    endif()
    # The signing files must be there now, not only when the first program is signed.
    foreach(name IN ITEMS QORDA_SIGNING_KEY QORDA_SIGNING_CERT QORDA_SIGNING_CHAIN)
        if(DEFINED ${name} AND NOT "${${name}}" STREQUAL "" AND NOT EXISTS "${${name}}")
            message(FATAL_ERROR "Production build refused: ${name} names no file: ${${name}}")
        endif()
    endforeach()
endif()
