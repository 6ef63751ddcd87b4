# The upload parameter file as a page's launcher writes it, signed, and checked as the program checks it.
step "parameter file: the page's start parameters, signed and checked"
printf 'Invoice 2026-001\r\n' > "$demo/files/invoice 2026-001.txt"
head -c 200000 /dev/urandom > "$demo/files/statement.pdf"
printf 'ref=ABC;type=invoice\n' > "$demo/files/invoice.meta"
qorda-paramfile upload set UrlAuthentication "https://127.0.0.1/auth"
qorda-paramfile upload set UrlAuthorization "https://127.0.0.1/upload"
qorda-paramfile upload files "$demo/files/invoice 2026-001.txt" "$demo/files/statement.pdf"
qorda-paramfile upload sign
qorda-paramfile upload state Invoked
qorda-paramfile upload show
qorda-paramfile upload check
