# Counterparties of an older desktop product's databases, exported to the XML the bank imports.
step "counterparties: MultiCash databases exported to XML"
mkdir -p "$demo/multicash"
qorda-zdb-fixtures "$demo/multicash" 5 5 3
QordaCounterpartiesCollector --from-dir "$demo/multicash" --output "$demo/counterparties.xml"
xmllint --noout "$demo/counterparties.xml" && echo "counterparties.xml is well-formed XML"
head -n 30 "$demo/counterparties.xml"
