# The upload package that goes to the bank, read back by GNU tar, then unpacked as a download is.
step "upload package: tar + gzip with its content.dat index"
qorda-package pack "$demo/package.tar.gz" "$demo/files/invoice 2026-001.txt:$demo/files/invoice.meta" \
    "$demo/files/statement.pdf"
tar -tvzf "$demo/package.tar.gz"
step "download archive: unpacked twice into the inbox (the second time every name clashes)"
qorda-package unpack "$demo/package.tar.gz" "$demo/inbox"
qorda-package unpack "$demo/package.tar.gz" "$demo/inbox"
ls -l "$demo/inbox"
