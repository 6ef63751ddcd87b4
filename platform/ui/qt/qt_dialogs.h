// The windows of the Qt backend, built on the GUI thread. Buttons carry object names ("ok",
// "cancel", "abort", "retry", "ignore", "yes", "no"), the text field of a prompt is "text".
#pragma once

#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QDialog;
class QFileDialog;
class QMessageBox;

namespace platform::ui::qt {

// A message box as MessageBoxA draws it: caption as title, icon, buttons and default button of
// the style. answerOf gives the answer (IDOK ...) after it has run.
std::unique_ptr<QMessageBox> makeMessageBox(std::string_view caption, std::string_view text, uint32_t style);
int answerOf(const QMessageBox& box, uint32_t style);

std::unique_ptr<QDialog> makeTextPrompt(std::string_view caption, std::string_view prompt, bool secret);
std::string promptText(const QDialog& prompt);

std::unique_ptr<QFileDialog> makeSaveDialog(std::string_view caption, std::string_view filters,
                                            std::string_view defaultName);
// "Description|*.xml;*.txt|All files|*.*" as Qt's name filters ("Description (*.xml *.txt)", ...).
QStringList nameFilters(std::string_view filters);

}  // namespace platform::ui::qt
