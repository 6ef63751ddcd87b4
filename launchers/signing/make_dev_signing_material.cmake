# cmake -DOPENSSL=... -DDIR=... -P make_dev_signing_material.cmake
# The development root CA, signing key and countersigning key (RSA 2048, ten years).
file(MAKE_DIRECTORY ${DIR})

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${ARGN}: ${error}")
    endif()
endfunction()

file(WRITE ${DIR}/dev-extensions.cnf
"[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signing]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
authorityKeyIdentifier = keyid
[countersigning]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
authorityKeyIdentifier = keyid
")

run(${OPENSSL} req -x509 -newkey rsa:2048 -nodes -keyout ${DIR}/dev-root-ca-key.pem -out ${DIR}/dev-root-ca.pem
    -days 3650 -subj "/O=Qorda development/CN=Qorda Development Root CA"
    -config ${DIR}/dev-extensions.cnf -extensions ca)
run(${OPENSSL} x509 -in ${DIR}/dev-root-ca.pem -outform DER -out ${DIR}/dev-root-ca.cer)

foreach(kind signing countersigning)
    run(${OPENSSL} req -new -newkey rsa:2048 -nodes -keyout ${DIR}/dev-${kind}-key.pem -out ${DIR}/dev-${kind}.csr
        -subj "/O=Qorda development/CN=Qorda Development ${kind}")
    run(${OPENSSL} x509 -req -in ${DIR}/dev-${kind}.csr -CA ${DIR}/dev-root-ca.pem -CAkey ${DIR}/dev-root-ca-key.pem
        -CAcreateserial -CAserial ${DIR}/dev-root-ca.srl -days 3650 -out ${DIR}/dev-${kind}.pem
        -extfile ${DIR}/dev-extensions.cnf -extensions ${kind})
    file(REMOVE ${DIR}/dev-${kind}.csr)
endforeach()
