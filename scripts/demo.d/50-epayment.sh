# An e-payment message as the bank's server sends it, decoded as the signing control decodes it.
step "e-payment: a server message decoded"
epayment-builder --payments 3 --out "$demo/epayment.b64"
qorda-epayment-dump "$demo/epayment.b64"
