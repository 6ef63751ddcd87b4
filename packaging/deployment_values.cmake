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
