// The messages the readers show when a database file exists but cannot be opened.
#pragma once

#include <string_view>

namespace counterparties {

inline constexpr std::string_view kCannotOpenBankFile = "Impossible to open bank file !";
inline constexpr std::string_view kCannotOpenBeneficiariesFile = "Impossible to open beneficiaries file !";

// A plain modal message box with the text alone and an OK button.
void ShowMessage(std::string_view text);

}  // namespace counterparties
